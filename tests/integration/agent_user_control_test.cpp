// The user stays in charge of a computer-use task, against the simulated Hub on a recording desktop:
// the pause switch ends it before its next model request or action, typing stops between
// characters, and a person moving the pointer ends it with the takeover sentence.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "agent/computer_use.hpp"
#include "fake_desktop_backend.hpp"
#include "hub_operations.hpp"
#include "hub_sim/hub_sim.hpp"
#include "state/user_control.hpp"

using namespace velto;
using namespace velto::computer_use;
using hub_sim::Json;
using std::chrono::milliseconds;
using velto::testing::continue_with;
using velto::testing::move_to;

namespace {

const Json done = {{"status", "done"}, {"message", "好了"}};

class UserInCharge : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_.monitor_list = {{"FAKE-0", 0, 0, 800, 600, true}};  // shown to the model unscaled
        desktop_.pointer = {700, 500};                               // where the person left it
        ASSERT_TRUE(sim_.start());
        hand_ = sim_.register_hand("user@example.com", "5f0c2a8e-1b7d-4c3e-9a6f-2d8b4e1c7a90");
        op_ = sim_.queue_operation(hand_.id, "computer_use", {{"goal", "g"}});
        auto client = hub::HubClient::create(sim_.base_url());
        ASSERT_TRUE(client) << client.error().chain();
        client_.emplace(std::move(*client));
    }

    // Pauses are recorded, not waited; `between_steps` runs in each slice of a pause after an action.
    TaskEnvironment environment() {
        TaskEnvironment env{{desktop_, launcher_}};
        env.host.interrupt = [this] { return control_.stop_reason(); };
        env.host.sleep = [](milliseconds) {};
        env.timing.sleep = [this](milliseconds pause) {
            pauses_.push_back(pause);
            if (between_steps) between_steps();
        };
        return env;
    }

    Result<LoopEnd> run() { return run_task(*client_, hand_.token, op_, "g", environment()); }
    std::size_t model_requests() { return sim_.operation(op_)->step_requests.size(); }

    std::vector<std::string> moves() const {
        std::vector<std::string> out;
        for (const auto& call : desktop_.calls)
            if (call.starts_with("move") || call.starts_with("type")) out.push_back(call);
        return out;
    }

    velto::testing::FakeDesktopBackend desktop_;
    velto::testing::FakeLaunchPlatform launcher_;
    control::UserControl control_{true};
    std::vector<milliseconds> pauses_;
    std::function<void()> between_steps;
    hub_sim::HubSim sim_;
    hub_sim::Hand hand_;
    std::string op_;
    std::optional<hub::HubClient> client_;
};

}  // namespace

TEST_F(UserInCharge, PausingBetweenStepsEndsTheTaskBeforeItsNextModelRequest) {
    sim_.script_answers(op_, {continue_with(move_to(10, 10)), continue_with(move_to(20, 20)), done});
    between_steps = [this] { control_.set_enabled(false); };
    auto end = run();
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->kind, LoopEnd::Kind::Failed);
    EXPECT_EQ(end->message, "已在本机暂停远程操控");
    EXPECT_EQ(model_requests(), 1u);
    EXPECT_EQ(moves(), std::vector<std::string>{"move 10 10"});
    // The pause after the action was cut short: its first slice found the switch off.
    EXPECT_EQ(pauses_, std::vector<milliseconds>{desktop::interrupt_poll});
    EXPECT_EQ(desktop_.sessions_closed, 1);
}

TEST_F(UserInCharge, PausingWhileTheModelThinksStopsTheActionItAnswers) {
    sim_.script_answers(op_, {continue_with(move_to(10, 10)), done});
    // The pointer is read at the start and once more right before the request: the switch goes off
    // after that last look, while the request is on its way.
    int reads = 0;
    desktop_.fail_when = [&](const std::string& call) -> std::optional<std::string> {
        if (call == "pointer" && ++reads == 2) control_.set_enabled(false);
        return std::nullopt;
    };
    auto end = run();
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->message, "已在本机暂停远程操控");
    EXPECT_EQ(model_requests(), 1u);
    EXPECT_TRUE(moves().empty());
}

TEST_F(UserInCharge, TypingStopsBetweenCharactersAndEndsTheTaskAtOnce) {
    const std::string text = "secret-text";
    sim_.script_answers(op_, {continue_with({{"kind", "type_text"}, {"text", text}}), done});
    auto asked = std::make_shared<int>(0);
    auto env = environment();
    env.host.interrupt = [this, asked]() -> std::optional<std::string> {
        // After the input check only the typing asks, once per character: the fifth finds the switch off.
        if (!desktop_.calls.empty() && desktop_.calls.back() == "check_input" && ++*asked > 4)
            control_.set_enabled(false);
        return control_.stop_reason();
    };
    auto end = run_task(*client_, hand_.token, op_, "g", env);
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->kind, LoopEnd::Kind::Failed);
    EXPECT_EQ(end->message, "已在本机暂停远程操控");
    ASSERT_EQ(moves().size(), 1u);
    EXPECT_EQ(moves()[0], "type secr");
    EXPECT_EQ(model_requests(), 1u);
    EXPECT_TRUE(pauses_.empty());
}

TEST_F(UserInCharge, APersonMovingThePointerEndsTheTaskBeforeTheNextAction) {
    sim_.script_answers(op_, {continue_with(move_to(10, 10)), continue_with(move_to(20, 20)), done});
    between_steps = [this] { desktop_.pointer = {300, 200}; };  // the person grabs the mouse
    auto end = run();
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->kind, LoopEnd::Kind::Failed);
    EXPECT_EQ(end->message, "检测到本机有人操作，已停止远程任务");
    EXPECT_EQ(moves(), std::vector<std::string>{"move 10 10"});
    EXPECT_EQ(model_requests(), 1u);
}

TEST_F(UserInCharge, APersonMovingThePointerWhileTheModelThinksStopsTheAnsweredAction) {
    sim_.script_answers(op_, {continue_with(move_to(10, 10)), done});
    int reads = 0;
    desktop_.fail_when = [&](const std::string& call) -> std::optional<std::string> {
        // At the start and before the request: untouched. Before the action: the person has moved it.
        if (call == "pointer" && ++reads == 3) desktop_.pointer = {640, 480};
        return std::nullopt;
    };
    auto end = run();
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->message, "检测到本机有人操作，已停止远程任务");
    EXPECT_TRUE(moves().empty());
    EXPECT_EQ(model_requests(), 1u);
}

TEST_F(UserInCharge, AJitterOfAFewPixelsOrAnUnreadablePointerDoesNotStopTheTask) {
    sim_.script_answers(op_, {continue_with(move_to(10, 10)), continue_with(move_to(20, 20)), done});
    // Four pixels off on both axes after the first action; unreadable after the second.
    between_steps = [this] {
        if (moves().size() == 1) desktop_.pointer = {14, 6};
    };
    desktop_.fail_when = [this](const std::string& call) -> std::optional<std::string> {
        if (call == "pointer" && moves().size() == 2) return "暂时读不到";
        return std::nullopt;
    };
    auto end = run();
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->kind, LoopEnd::Kind::Done) << end->message;
    EXPECT_EQ(moves(), (std::vector<std::string>{"move 10 10", "move 20 20"}));
}

TEST_F(UserInCharge, AScrollLeavesThePointerWhereTheTaskPutIt) {
    // The pointer starts far from the scroll's point: only the task's own placement explains where it is next.
    sim_.script_answers(op_, {continue_with({{"kind", "mouse_scroll"}, {"x", 10}, {"y", 10}, {"dy", 3}}),
                              continue_with(move_to(20, 20)), done});
    auto end = run();
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->kind, LoopEnd::Kind::Done) << end->message;
    EXPECT_EQ(moves(), (std::vector<std::string>{"move 10 10", "move 20 20"}));
    EXPECT_EQ(std::count(desktop_.calls.begin(), desktop_.calls.end(), "scroll 3 0"), 1);
    EXPECT_EQ(sim_.operation(op_)->step_requests[1]["last_result"], "已滚动");
}

TEST_F(UserInCharge, APointerUnreadableAtTheStartIsWatchedFromItsFirstReading) {
    sim_.script_answers(op_, {continue_with(move_to(10, 10)), continue_with(move_to(20, 20)), done});
    int reads = 0;
    desktop_.fail_when = [&](const std::string& call) -> std::optional<std::string> {
        if (call == "pointer" && ++reads == 1) return "画面还没有光标数据";
        return std::nullopt;
    };
    between_steps = [this] { desktop_.pointer = {300, 200}; };
    auto end = run();
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->message, "检测到本机有人操作，已停止远程任务");
    EXPECT_EQ(moves(), std::vector<std::string>{"move 10 10"});
}

TEST_F(UserInCharge, ADesktopThatCannotSeeThePointerRunsWithoutTheTakeoverCheck) {
    desktop_.sees_pointer = false;
    sim_.script_answers(op_, {continue_with(move_to(10, 10)), continue_with(move_to(20, 20)), done});
    between_steps = [this] { desktop_.pointer = {300, 200}; };
    auto end = run();
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->kind, LoopEnd::Kind::Done) << end->message;
    for (const auto& call : desktop_.calls) EXPECT_NE(call, "pointer");
}

TEST(PointerMovedByPerson, CountsMoreThanTheToleranceOnEitherAxis) {
    const struct {
        desktop::Point now;
        bool moved;
    } cases[] = {
        {{100, 100}, false}, {{104, 96}, false},  {{105, 100}, true},
        {{100, 95}, true},   {{-100, 100}, true}, {{INT32_MIN, INT32_MAX}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pointer_moved_by_person({100, 100}, c.now), c.moved) << c.now.x << "," << c.now.y;
}

TEST_F(UserInCharge, ThePointerIsWatchedFromWhereTheTasksOwnMoveReallyLeftIt) {
    sim_.script_answers(op_, {continue_with(move_to(10, 10)), continue_with(move_to(20, 20)), done});
    // The desktop puts the first move 20 px right of the point asked (an edge, a scaled output): that
    // is our own doing, not a person's.
    desktop_.fail_when = [this](const std::string& call) -> std::optional<std::string> {
        if (call == "pointer" && desktop_.pointer == desktop::Point{10, 10}) desktop_.pointer = {30, 10};
        return std::nullopt;
    };
    auto end = run();
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->kind, LoopEnd::Kind::Done) << end->message;
    EXPECT_EQ(moves(), (std::vector<std::string>{"move 10 10", "move 20 20"}));
}
