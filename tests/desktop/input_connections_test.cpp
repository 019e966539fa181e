// The X11 backend opens one X connection per single-step action and one per computer-use task.

#include <gtest/gtest.h>

#include "agent/computer_use.hpp"
#include "hub_sim/hub_sim.hpp"
#include "platform/linux/x11/display.hpp"
#include "test_env.hpp"
#include "x11_desktop.hpp"
// Xlib last: its macros would rewrite names in the headers above.
#include "input_x11_observer.hpp"

namespace velto {
namespace {

using hub_sim::Json;
using testing::execute_here;

class Connections : public ::testing::Test {
protected:
    testing::Xvfb xvfb_{800, 600};
    testing::X11Observer observer_;  // its own Xlib connection, not one of the backend's
};

TEST_F(Connections, OnePerSingleStepActionAndNoneForActionsWithoutTheDesktop) {
    observer_.window(0, 0, 800, 600, 0x202020, KeyPressMask | ButtonPressMask);
    const struct {
        desktop::Action action;
        std::uint64_t connections;
    } cases[] = {
        {desktop::MouseMove{10, 20}, 1}, {desktop::MouseClick{30, 40, 2, desktop::MouseButton::Left}, 1},
        {desktop::TypeText{"ab"}, 1},    {desktop::KeyStroke{"a", {"ctrl"}}, 1},
        {desktop::Screenshot{}, 1},      {desktop::CheckConnection{}, 0},
        {desktop::Wait{0}, 0},
    };
    for (const auto& c : cases) {
        const auto before = platform::x11::connections_opened();
        auto result = execute_here(c.action);
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(platform::x11::connections_opened() - before, c.connections) << c.action.index();
    }
    EXPECT_EQ(observer_.pointer(), std::pair(30, 40));
}

TEST_F(Connections, OnePerComputerUseTaskOfSeveralSteps) {
    hub_sim::HubSim sim;
    ASSERT_TRUE(sim.start());
    auto hand = sim.register_hand("count@example.com", "6c1e9c0e-2d4f-4a8e-9b7a-3f5d2c1b0a99");
    auto op = sim.queue_operation(hand.id, "computer_use", {{"goal", "数连接"}});
    auto step = [](Json action) { return Json{{"ok", true}, {"status", "continue"}, {"action", std::move(action)}}; };
    // The model sees the 800x600 screen unscaled, so its coordinates are the pointer's.
    sim.script_answers(op, {step({{"kind", "mouse_move"}, {"x", 100}, {"y", 50}}),
                            step({{"kind", "mouse_click"}, {"x", 120}, {"y", 70}}),
                            step({{"kind", "key_press"}, {"key", "enter"}}),
                            step({{"kind", "type_text"}, {"text", "hi"}}),
                            {{"status", "done"}}});
    auto client = hub::HubClient::create(sim.base_url());
    ASSERT_TRUE(client);

    platform::x11::Backend backend;
    platform::LinuxLaunchPlatform launcher;
    computer_use::TaskEnvironment env{{backend, launcher}};
    env.timing.sleep = [](std::chrono::milliseconds) {};
    const auto before = platform::x11::connections_opened();
    auto end = computer_use::run_task(*client, hand.token, op, "数连接", env);
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->kind, computer_use::LoopEnd::Kind::Done) << end->message;
    EXPECT_EQ(sim.operation(op)->step_requests.size(), 5u);
    EXPECT_EQ(platform::x11::connections_opened() - before, 1u);
    EXPECT_EQ(observer_.pointer(), std::pair(120, 70));
}

TEST_F(Connections, ASessionReadsBackWhereItPutThePointer) {
    auto session = platform::x11::Backend().open_session();
    ASSERT_TRUE(session->check_input());
    ASSERT_TRUE(session->move_pointer({321, 123}));
    EXPECT_EQ(session->pointer_position(), (desktop::Point{321, 123}));
    EXPECT_EQ(observer_.pointer(), std::pair(321, 123));
}

}  // namespace
}  // namespace velto
