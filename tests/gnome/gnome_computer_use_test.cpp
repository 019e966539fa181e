// A scripted computer-use task on the GNOME backend: the loop runs against the simulated Hub over
// real HTTP, sees the probe window in its screenshots, and its click and typing reach the window.

#include <gtest/gtest.h>

#include <cstdlib>

#include "agent/computer_use.hpp"
#include "fake_desktop_backend.hpp"
#include "gnome_desktop.hpp"
#include "hub_sim/hub_sim.hpp"
#include "image_probe.hpp"
#include "platform/linux/gnome/backend.hpp"

namespace velto {
namespace {

using hub_sim::Json;

Json continue_with(Json action) {
    return {{"ok", true}, {"status", "continue"}, {"action", std::move(action)}};
}

TEST(GnomeComputerUse, ScriptedTaskClicksTypesAndFinishes) {
    testing::HeadlessMutter mutter(VELTO_TEST_SOURCE_DIR);
    ASSERT_TRUE(mutter.ready()) << mutter.log();
    testing::GtkProbe probe(VELTO_GTK_PROBE);
    ASSERT_TRUE(probe.wait_ready());

    hub_sim::HubSim sim;
    ASSERT_TRUE(sim.start());
    auto hand = sim.register_hand("agent@example.com", "2b8e6f0c-93a1-4c59-8f2e-0d7a1c3b5e44");
    auto op = sim.queue_operation(hand.id, "computer_use", {{"goal", "在输入框里写一句问候"}});
    sim.script_answers(op, {continue_with({{"kind", "mouse_click"}, {"x", 900}, {"y", 300}}),
                            continue_with({{"kind", "type_text"}, {"text", "Hi 你好 ✓ done"}}),
                            continue_with({{"kind", "key_press"}, {"key", "enter"}}),
                            {{"status", "done"}, {"message", "写好了"}}});
    auto client = hub::HubClient::create(sim.base_url());
    ASSERT_TRUE(client) << client.error().chain();

    platform::gnome::Backend backend;
    testing::FakeLaunchPlatform launcher;
    computer_use::TaskEnvironment env{{backend, launcher}};
    // The loop's pauses between steps are not waited: the desktop answers at once here.
    env.timing.sleep = [](std::chrono::milliseconds) {};
    auto end = computer_use::run_task(*client, hand.token, op, "目标", env);
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->kind, computer_use::LoopEnd::Kind::Done);
    EXPECT_EQ(end->message, "写好了");

    EXPECT_EQ(probe.next("press "), "press 1 900 300");
    EXPECT_EQ(probe.next("activate "), "activate Hi 你好 ✓ done");

    // Every step showed the model the real screen: the probe's top half at the clicked point.
    auto bodies = sim.operation(op)->step_requests;
    ASSERT_EQ(bodies.size(), 4u);
    for (const auto& body : bodies) {
        EXPECT_EQ(body["screen_width"], 1280);
        EXPECT_EQ(body["screen_height"], 800);
    }
    auto jpeg = testing::decode_jpeg(testing::base64_decode(bodies[0]["screenshot_base64"].get<std::string>()));
    ASSERT_EQ(jpeg.width, 1280);
    ASSERT_EQ(jpeg.height, 800);
    const std::uint8_t* at = &jpeg.rgb[(std::size_t(300) * 1280 + 900) * 3];
    EXPECT_NEAR(at[0], 200, 8);
    EXPECT_NEAR(at[1], 30, 8);
    EXPECT_NEAR(at[2], 60, 8);
    EXPECT_EQ(bodies[3]["last_result"], "已按键");
    ASSERT_TRUE(end->screenshot);

    // The clipboard was empty before the task: the pasted part of the text is not left on it.
    auto session = backend.open_session();
    ASSERT_TRUE(session->move_pointer({700, 300}));
    ASSERT_TRUE(session->click(desktop::MouseButton::Middle, 1));
    EXPECT_EQ(probe.next("clipboard"), "clipboard ");
}

}  // namespace
}  // namespace velto
