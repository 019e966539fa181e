// A cycle that stops taking operations while some are still pending tells its caller, so that the
// next cycle can start without waiting for the loop's tick; a cycle that leaves nothing does not.

#include <gtest/gtest.h>

#include <functional>

#include "base/uuid.hpp"
#include "fake_desktop_backend.hpp"
#include "ops/sync.hpp"
#include "ops_test_support.hpp"
#include "state/user_control.hpp"
#include "test_env.hpp"

using namespace velto;
using ops_test::credentials_of;
using ops_test::RunningHub;
using std::chrono::milliseconds;
using Json = nlohmann::json;

namespace {

class LeftForLater : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hub.started());
        // A clock that moves only when the cycle waits: wait actions pass at once.
        env.timing = {[this] { return clock; }, [this](milliseconds pause) { clock += pause; }};
        env.on_left_for_later = [this] { ++told; };
    }

    // A Hand of its own for each case, so that each starts from an empty queue.
    void new_hand() {
        hand = hub.sim.register_hand("later@velto.test", uuid::new_v4());
        session = session::Session(credentials_of(hand, "web-cookie"));
    }

    // Every operation of this Hand that the Hub still has pending.
    std::size_t still_pending() const {
        std::size_t n = 0;
        for (const auto& op : hub.sim.operations()) n += op.hand_id == hand.id && op.status == "pending";
        return n;
    }

    velto::testing::FakeDesktopBackend desktop;
    velto::testing::FakeLaunchPlatform launcher;
    ops::SyncEnvironment env{{desktop, launcher}};
    std::chrono::steady_clock::time_point clock{};
    int told = 0;
    velto::testing::TempHome home;
    RunningHub hub;
    hub_sim::Hand hand;
    session::Session session;
};

TEST_F(LeftForLater, TheCallerIsToldExactlyWhenPendingOperationsAreLeft) {
    const struct {
        const char* name;
        std::function<void(hub_sim::HubSim&, const std::string& hand_id)> queue;
        std::function<void(ops::SyncEnvironment&)> arrange;
        bool enabled;
        int told;
        std::size_t pending_after;
    } cases[] = {
        {"a computer-use task without long tasks",
         [](auto& sim, auto& id) {
             sim.queue_operation(id, "check_connection");
             sim.queue_operation(id, "computer_use", Json{{"goal", "打开记事本"}});
             sim.queue_operation(id, "check_connection");
         },
         [](auto& env) { env.long_tasks = false; }, true, 1, 2},
        {"waits beyond the budget",
         [](auto& sim, auto& id) {
             sim.queue_operations(id, "wait", 5, Json{{"seconds", 3}});
         },
         [](auto& env) { env.budget = std::chrono::seconds(10); }, true, 1, 1},
        {"everything fits",
         [](auto& sim, auto& id) {
             sim.queue_operations(id, "wait", 3, Json{{"seconds", 3}});
         },
         [](auto& env) { env.budget = std::chrono::seconds(10); }, true, 0, 0},
        {"nothing queued", [](auto&, auto&) {}, [](auto&) {}, true, 0, 0},
        // Paused, the cycle takes nothing: its work waits for the user, not for another cycle.
        {"paused by the cycle's switch", [](auto& sim, auto& id) { sim.queue_operation(id, "check_connection"); },
         [](auto&) {}, false, 0, 1},
        {"paused by the user during the cycle",
         [](auto& sim, auto& id) { sim.queue_operations(id, "check_connection", 2); },
         [](auto& env) {
             auto control = std::make_shared<control::UserControl>(true);
             env.control = control;
             env.on_started = [control](const hub::OperationView&) { control->set_enabled(false); };
         },
         true, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        new_hand();
        told = 0;
        env.long_tasks = true;
        env.budget = ops::cycle_budget;
        env.control = nullptr;
        env.on_started = nullptr;
        c.queue(hub.sim, hand.id);
        c.arrange(env);
        auto result = ops::sync_once(hub.url(), session, c.enabled, env);
        ASSERT_TRUE(result) << result.error().chain();
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(still_pending(), c.pending_after);
    }
}

}  // namespace
