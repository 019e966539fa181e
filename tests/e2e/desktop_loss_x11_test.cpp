// The X server goes away under a running operation (the session ends): the real client reports the
// operation failed with the sentence that says so, its log says why, and it ends.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>

#include "client_on_x11.hpp"
#include "hub_sim/hub_sim.hpp"
#include "ops/in_flight.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

class DesktopLossOnX11 : public ClientOnX11 {
protected:
    DesktopLossOnX11() : ClientOnX11(1280, 800) {}

    // The X server this test started: the Xvfb child of this process.
    static pid_t server_pid() {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const auto name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream stat(entry.path() / "stat");
            std::string pid, comm, state;
            long parent = 0;
            stat >> pid >> comm >> state >> parent;
            if (comm == "(Xvfb)" && parent == ::getpid()) return static_cast<pid_t>(std::stol(name));
        }
        return 0;
    }
};

}  // namespace

TEST_F(DesktopLossOnX11, TheOperationRunningIsReportedFailedWithTheSentence) {
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    std::string text;
    for (int i = 0; i < 400; ++i) text += "éàü你好世界ßñø";
    // Queued once the start-up sync has pulled: the sync worker carries it out, with the window up.
    auto& client = start_client();
    ASSERT_TRUE(wait_request("POST", "/api/hands/operations/pull", 1, 30s));
    const auto id = sim.queue_operation(hand->id, "type_text", {{"text", text}});
    ASSERT_TRUE(eventually([&] { return sim.operation(id)->status == "running"; }, 30s, 20ms));

    const pid_t server = server_pid();
    ASSERT_GT(server, 0);
    ::kill(server, SIGKILL);

    EXPECT_EQ(client.wait_for(20s), 1);
    const auto op = sim.operation(id);
    ASSERT_EQ(op->history.size(), 2u);
    EXPECT_EQ(op->history.back().status, "failed");
    EXPECT_EQ(op->history.back().message, std::string(ops::desktop_lost_message));
    const auto log = read_file(home.log_file());
    EXPECT_NE(log.find("桌面连接已断开：X 显示 " + xvfb.display() + " 已无法连接"), std::string::npos) << log;
}
