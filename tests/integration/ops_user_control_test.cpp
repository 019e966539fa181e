// The sync cycle under the user's pause switch and with its operations announced and recorded,
// against the simulated Hub over real HTTP on a recording desktop.

#include <gtest/gtest.h>

#include "fake_desktop_backend.hpp"
#include "hub_operations.hpp"
#include "ops/sync.hpp"
#include "ops_test_support.hpp"
#include "state/user_control.hpp"

using namespace velto;
using ops_test::credentials_of;
using ops_test::RunningHub;
using std::chrono::milliseconds;
using Json = nlohmann::json;
using velto::testing::trail;

namespace {

class PausedCycle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hub.started());
        hand = hub.sim.register_hand("hand@velto.test", ops_test::test_machine_id);
        session = session::Session(credentials_of(hand, "web-cookie"));
        env.control = control;
        env.on_started = [this](const hub::OperationView& op) { started.push_back(op.id); };
        env.on_finished = [this](const oplog::Entry& entry) { finished.push_back(entry); };
    }

    Result<ops::SyncOutcome> sync() { return ops::sync_once(hub.url(), session, true, env); }

    std::vector<bool> heartbeat_switches() {
        std::vector<bool> out;
        for (const auto& r : hub.requests_to("/api/hands/heartbeat"))
            out.push_back(json::parse_strict(r.body)->at("enabled").get<bool>());
        return out;
    }

    velto::testing::FakeDesktopBackend desktop;
    velto::testing::FakeLaunchPlatform launcher;
    std::shared_ptr<control::UserControl> control = std::make_shared<control::UserControl>(true);
    std::function<void(milliseconds)> on_sleep;
    ops::SyncEnvironment env{{desktop, launcher},
                             {[] { return std::chrono::steady_clock::now(); },
                              [this](milliseconds pause) {
                                  if (on_sleep) on_sleep(pause);
                              }}};
    std::vector<std::string> started;
    std::vector<oplog::Entry> finished;
    RunningHub hub;
    hub_sim::Hand hand;
    session::Session session;
};

}  // namespace

TEST_F(PausedCycle, WhilePausedTheHeartbeatSaysSoAndNothingIsPulled) {
    auto queued = hub.sim.queue_operation(hand.id, "check_connection");
    control->set_enabled(false);
    ASSERT_EQ(sync(), ops::SyncOutcome::Continued);
    EXPECT_EQ(heartbeat_switches(), std::vector<bool>{false});
    EXPECT_TRUE(hub.requests_to("/api/hands/operations/pull").empty());
    EXPECT_EQ(hub.sim.operation(queued)->status, "pending");

    control->set_enabled(true);  // resumed: no restart, the next cycle works again
    ASSERT_EQ(sync(), ops::SyncOutcome::Continued);
    EXPECT_EQ(heartbeat_switches(), (std::vector<bool>{false, true}));
    EXPECT_EQ(hub.sim.operation(queued)->status, "done");
}

TEST_F(PausedCycle, PausingDuringAWaitStopsItAndLeavesTheRestPending) {
    auto wait = hub.sim.queue_operation(hand.id, "wait", Json{{"seconds", 3}}, "等一会");
    auto next = hub.sim.queue_operation(hand.id, "check_connection");
    on_sleep = [this](milliseconds) { control->set_enabled(false); };  // the user pauses during the wait
    ASSERT_EQ(sync(), ops::SyncOutcome::Continued);

    EXPECT_EQ(trail(hub.sim, wait), (std::vector<std::string>{"running", "failed 已在本机暂停远程操控"}));
    EXPECT_EQ(hub.sim.operation(next)->status, "pending");
    EXPECT_EQ(started, std::vector<std::string>{wait});
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].operation_id, wait);
    EXPECT_EQ(finished[0].kind, "wait");
    EXPECT_EQ(finished[0].outcome, "failed");
    EXPECT_EQ(finished[0].message, "已在本机暂停远程操控");
    EXPECT_LT(finished[0].duration, milliseconds(3000));
}

TEST_F(PausedCycle, EveryOperationIsAnnouncedAndRecordedWithTypedTextOnlyAsItsLength) {
    const std::string secret = "p4ss-wörd";
    auto typed = hub.sim.queue_operation(hand.id, "type_text", Json{{"text", secret}});
    auto unknown = hub.sim.queue_operation(hand.id, "fly_to_moon");
    auto qmt = hub.sim.queue_operation(hand.id, "qmt_order");
    ASSERT_EQ(sync(), ops::SyncOutcome::Continued);

    EXPECT_EQ(started, (std::vector<std::string>{typed, unknown, qmt}));
    ASSERT_EQ(finished.size(), 3u);
    EXPECT_EQ(finished[0].outcome, "done");
    EXPECT_EQ(finished[0].message, "已输入文字");
    EXPECT_EQ(finished[0].text_chars, 9u);
    EXPECT_EQ(finished[1].outcome, "failed");
    EXPECT_EQ(finished[1].message, trail(hub.sim, unknown).back().substr(std::string("failed ").size()));
    EXPECT_FALSE(finished[1].text_chars);
    EXPECT_EQ(finished[2].outcome, "failed");
    for (const auto& entry : finished) EXPECT_EQ(oplog::line_of(entry).find(secret), std::string::npos);
}

TEST_F(PausedCycle, AnOperationWithoutAFinalReportIsRecordedAsAnError) {
    auto op = hub.sim.queue_operation(hand.id, "check_connection");
    hub_sim::Fault fault;
    fault.method = "POST";
    fault.path = ops_test::status_path(op);
    fault.status = 500;
    fault.count = 1;  // the "running" report fails: the operation is not carried out
    hub.sim.add_fault(fault);
    ASSERT_EQ(sync(), ops::SyncOutcome::Continued);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].outcome, "error");
    EXPECT_FALSE(finished[0].message.empty());
    EXPECT_TRUE(desktop.calls.empty());
}
