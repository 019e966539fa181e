// Headless mutter ends under a running operation (a wait): the real client reports the operation failed with
// the sentence that says so, its log says why, and it ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "gnome_desktop.hpp"
#include "hub_sim/hub_sim.hpp"
#include "ops/in_flight.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The compositor this test's desktop started: the mutter process whose runtime folder is ours.
pid_t our_mutter() {
    const std::string runtime = std::string("XDG_RUNTIME_DIR=") + std::getenv("XDG_RUNTIME_DIR");
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        if (file_text(entry.path() / "comm") != "mutter\n") continue;
        const auto environ = file_text(entry.path() / "environ");
        if (environ.find(runtime + '\0') != std::string::npos) return static_cast<pid_t>(std::stol(name));
    }
    return 0;
}

}  // namespace

TEST(GnomeDesktopLoss, TheOperationRunningIsReportedFailedWithTheSentence) {
    HeadlessMutter mutter(VELTO_TEST_SOURCE_DIR);
    ASSERT_TRUE(mutter.ready()) << mutter.log();
    TempHome home;
    hub_sim::HubSim sim;
    ASSERT_TRUE(sim.start());
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    auto client = ChildProcess::spawn({std::string(VELTO_TEST_BINARY_DIR) + "/velto-hand"},
                                      {"VELTO_HUB_URL=" + sim.base_url(), "NO_COLOR=1", "XDG_CURRENT_DESKTOP=GNOME",
                                       "XDG_SESSION_TYPE=wayland", "GDK_BACKEND=wayland"},
                                      home.root() / "client.out");
    const auto running = running_wait_operation(sim, hand->id);
    ASSERT_TRUE(running) << read_file(home.root() / "client.out");
    const std::string id = *running;

    const pid_t compositor = our_mutter();
    ASSERT_GT(compositor, 0);
    ::kill(compositor, SIGTERM);

    EXPECT_EQ(client.wait_for(20s), 1) << read_file(home.root() / "client.out");
    const auto op = sim.operation(id);
    ASSERT_EQ(op->history.size(), 2u) << read_file(home.log_file());
    EXPECT_EQ(op->history.back().status, "failed");
    EXPECT_EQ(op->history.back().message, std::string(ops::desktop_lost_message));
    const auto log = read_file(home.log_file());
    EXPECT_NE(log.find("ERROR 桌面连接已断开："), std::string::npos) << log;
    sim.stop();
}
