// sway ends (the session logs out) under a running operation (a wait): the real client reports the operation
// failed with the sentence that says so, its log says why, and it ends.
#include <gtest/gtest.h>

#include "hub_sim/hub_sim.hpp"
#include "ops/in_flight.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"
#include "wayland_desktop.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

TEST(SwayDesktopLoss, TheOperationRunningIsReportedFailedWithTheSentence) {
    TempHome home;
    DbusSession bus;
    SwayDesktop sway;
    ASSERT_TRUE(sway.ready()) << sway.problem();
    hub_sim::HubSim sim;
    ASSERT_TRUE(sim.start());
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    auto env = sway.child_env();
    env.insert(env.end(), {"VELTO_HUB_URL=" + sim.base_url(), "NO_COLOR=1"});
    auto client = ChildProcess::spawn({client_binary()}, env, home.root() / "client.out");
    const auto running = running_wait_operation(sim, hand->id);
    ASSERT_TRUE(running) << read_file(home.root() / "client.out");
    const std::string id = *running;

    sway.swaymsg("exit");
    EXPECT_EQ(client.wait_for(20s), 1) << read_file(home.root() / "client.out");
    const auto op = sim.operation(id);
    ASSERT_EQ(op->history.size(), 2u) << read_file(home.log_file());
    EXPECT_EQ(op->history.back().status, "failed");
    EXPECT_EQ(op->history.back().message, std::string(ops::desktop_lost_message));
    const auto log = read_file(home.log_file());
    EXPECT_NE(log.find("ERROR 桌面连接已断开："), std::string::npos) << log;
    sim.stop();
}
