// The worker's sync against a Hub that cannot be reached, over real sockets: the failure is logged
// with its whole cause when it starts and when the cause changes, once when it ends, and not at every
// tick in between. The pause switch that could not be written is written at the next tick.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "app/desktop_choice.hpp"
#include "app/worker.hpp"
#include "fake_desktop_backend.hpp"
#include "ops_test_support.hpp"
#include "state/settings.hpp"
#include "test_env.hpp"

using namespace velto;
using ops_test::credentials_of;
using ops_test::LogCapture;
using ops_test::RunningHub;

namespace {

struct DroppingProxy : app_events::LoopProxy {
    bool post(app_events::TrayMsg) override { return true; }
};

class WorkerFailures : public ::testing::Test {
protected:
    worker::Operations operations() {
        auto desktop = std::make_shared<app::DesktopChoice>(std::make_unique<velto::testing::FakeDesktopBackend>(),
                                                            std::make_unique<velto::testing::FakeLaunchPlatform>());
        return worker::production_operations(desktop, control, std::make_shared<DroppingProxy>(), worker::Recording{});
    }

    velto::testing::TempHome home;
    std::shared_ptr<control::UserControl> control = std::make_shared<control::UserControl>(true);
    RunningHub hub;
};

}  // namespace

TEST_F(WorkerFailures, ARepeatedFailureIsLoggedWithItsCauseWhenItStartsChangesAndEnds) {
    ASSERT_TRUE(hub.started());
    const auto hand = hub.sim.register_hand("hand@velto.test", ops_test::test_machine_id);
    session::Session session(credentials_of(hand));
    auto ops = operations();
    LogCapture logs;

    const std::string nowhere = "http://127.0.0.1:" + std::to_string(velto::testing::closed_port());
    for (int tick = 0; tick < 4; ++tick) EXPECT_FALSE(ops.sync(nowhere, session, true));
    auto warnings = logs.warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("同步未完成：同步在线状态失败: ")) << warnings[0];
    EXPECT_GT(warnings[0].size(), std::string("同步未完成：同步在线状态失败: ").size()) << "the cause is there";

    // Another cause is said again; the Hub back is said once.
    hub.sim.add_fault([] {
        hub_sim::Fault f;
        f.path = "/api/hands/heartbeat";
        f.status = 503;
        f.count = 2;
        return f;
    }());
    for (int tick = 0; tick < 2; ++tick) EXPECT_FALSE(ops.sync(hub.url(), session, true));
    EXPECT_TRUE(ops.sync(hub.url(), session, true));
    EXPECT_TRUE(ops.sync(hub.url(), session, true));
    warnings = logs.warnings();
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[1], "同步未完成：同步在线状态失败（HTTP 503）");
    EXPECT_NE(logs.all().find("同步已恢复（此前连续 6 次失败）"), std::string::npos) << logs.all();
}

TEST_F(WorkerFailures, APauseTheDiskRefusedIsWrittenAtTheNextTick) {
    ASSERT_TRUE(hub.started());
    const auto hand = hub.sim.register_hand("hand@velto.test", ops_test::test_machine_id);
    session::Session session(credentials_of(hand));
    auto ops = operations();
    // The tray flipped the switch but enabled.json could not be written.
    control->set_enabled(false);
    ASSERT_TRUE(settings::Settings::load());
    ASSERT_TRUE(ops.sync(hub.url(), session, false));
    EXPECT_FALSE(settings::Settings::load());
}
