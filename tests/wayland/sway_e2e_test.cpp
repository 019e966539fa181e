// The real velto-hand binary on a headless sway with two outputs, signed in at the simulated Hub:
// single-step operations reach the native GTK probe on the second output, screenshots of both
// monitors match grim, and a scripted computer-use task completes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "base/json.hpp"
#include "gtk_probe.hpp"
#include "hub_operations.hpp"
#include "hub_sim/hub_sim.hpp"
#include "imaging/image.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"
#include "wayland_desktop.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

class SwayEndToEnd : public ::testing::Test {
protected:
    TempHome home;
    DbusSession bus;
    SwayDesktop sway{{{1280, 720, 0, 0}, {1024, 768, 1280, 0}}};
    std::unique_ptr<GtkProbe> probe;
    hub_sim::HubSim sim;
    ChildProcess client;
    PlacedOutput second;

    void SetUp() override {
        ASSERT_TRUE(sway.ready()) << sway.problem();
        for (const auto& o : sway.outputs())
            if (o.name == "HEADLESS-2") second = o;
        sway.focus_output("HEADLESS-2");
        probe = std::make_unique<GtkProbe>(VELTO_GTK_PROBE, sway.child_env());
        ASSERT_TRUE(probe->wait_ready()) << probe->log();
        ASSERT_TRUE(sim.start());
    }
    void TearDown() override {
        client.terminate();
        if (HasFailure()) std::printf("--- client output ---\n%s\n", read_file(home.root() / "client.out").c_str());
        sim.stop();
    }

    void start_client() {
        auto env = sway.child_env();
        // No locale, as after a minimal login: what the Hand types and reports is UTF-8 all the same.
        env.insert(env.end(), {"VELTO_HUB_URL=" + sim.base_url(), "NO_COLOR=1", "LANG=", "LC_ALL=", "LC_CTYPE="});
        client = ChildProcess::spawn({client_binary()}, env, home.root() / "client.out");
    }

    std::optional<imaging::RgbaImage> grim(const std::string& output) {
        TempDir dir;
        run_command("grim -o " + output + " " + (dir.path() / "shot.png").string() + " 2>&1");
        auto bytes = read_file(dir.path() / "shot.png");
        auto image = imaging::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        if (!image) return std::nullopt;
        return std::move(*image);
    }
};

// Whether the probe saw the wheel turn down: a wheel click, or a smooth step with a downward part only.
bool scrolled_down(const std::vector<std::string>& events) {
    for (const auto& e : events) {
        if (e == "scroll down") return true;
        double dx = 0, dy = 0;
        if (std::sscanf(e.c_str(), "scroll smooth %lf %lf", &dx, &dy) == 2 && dx == 0 && dy > 0) return true;
    }
    return false;
}

int worst_difference(const imaging::RgbaImage& a, const imaging::RgbaImage& b) {
    int worst = 0;
    for (std::size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i)
        if (i % 4 != 3) worst = std::max(worst, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
    return worst;
}

}  // namespace

TEST_F(SwayEndToEnd, SingleStepOperationsReachTheNativeWindowAndScreenshotsMatchGrim) {
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    // Queued before the start: the start-up sync carries them out in order.
    auto typed = sim.queue_operation(hand->id, "type_text", json::Json{{"text", "Hi 你好 ✓"}});
    auto enter = sim.queue_operation(hand->id, "key_press", json::Json{{"key", "enter"}});
    auto line = sim.queue_operation(hand->id, "type_text", json::Json{{"text", "第二行 line\n"}});
    auto click = sim.queue_operation(hand->id, "mouse_click", json::Json{{"x", second.x + 321}, {"y", second.y + 234}});
    auto scroll = sim.queue_operation(hand->id, "mouse_scroll",
                                      json::Json{{"x", second.x + 400}, {"y", second.y + 300}, {"dy", 3}});
    auto shot0 = sim.queue_operation(hand->id, "screenshot", json::Json{{"screen", 0}});
    auto shot1 = sim.queue_operation(hand->id, "screenshot", json::Json{{"screen", 1}});
    start_client();

    for (const auto& id : {typed, enter, line, click, scroll, shot0, shot1})
        ASSERT_TRUE(operation_finished(sim, id)) << id;
    EXPECT_EQ(sim.operation(typed)->status, "done") << last_message(sim, typed);
    EXPECT_EQ(last_message(sim, typed), "已输入文字");
    EXPECT_EQ(last_message(sim, enter), "已按键");
    EXPECT_EQ(last_message(sim, click), "已点击");
    EXPECT_TRUE(eventually([&] { return probe->typed() == "Hi 你好 ✓\n第二行 line\n"; }, 5s)) << probe->typed();
    EXPECT_TRUE(probe->wait_event("press 1 321 234"));
    EXPECT_TRUE(probe->wait_event("release 1 321 234"));
    EXPECT_EQ(sim.operation(scroll)->status, "done") << last_message(sim, scroll);
    EXPECT_EQ(last_message(sim, scroll), "已滚动");
    EXPECT_TRUE(eventually([&] { return scrolled_down(probe->events()); }, 5s)) << events_text(probe->events());

    // Each screenshot shows its own output, as grim reads it (the probe on the second one is still).
    for (auto [id, output] :
         {std::pair{shot0, std::string("HEADLESS-1")}, std::pair{shot1, std::string("HEADLESS-2")}}) {
        ASSERT_EQ(sim.operation(id)->status, "done") << last_message(sim, id);
        auto shot = uploaded_png(sim, id);
        auto reference = grim(output);
        ASSERT_TRUE(shot && reference) << output;
        EXPECT_EQ(shot->width, reference->width) << output;
        EXPECT_EQ(shot->height, reference->height) << output;
        EXPECT_LE(worst_difference(*shot, *reference), 2) << output;
    }
}

TEST_F(SwayEndToEnd, AScriptedComputerUseTaskCompletes) {
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    auto id = sim.queue_operation(hand->id, "computer_use", json::Json{{"goal", "在窗口里写一句话"}});
    sim.script_answers(
        id,
        {
            json::Json{
                {"ok", true}, {"status", "continue"}, {"action", {{"kind", "type_text"}, {"text", "模型写的 text"}}}},
            json::Json{{"ok", true}, {"status", "continue"}, {"action", {{"kind", "key_press"}, {"key", "enter"}}}},
            json::Json{{"ok", true}, {"status", "done"}, {"message", "写好了"}},
        });
    start_client();
    ASSERT_TRUE(operation_finished(sim, id, 60s));
    auto op = *sim.operation(id);
    EXPECT_EQ(op.status, "done") << last_message(sim, id);
    EXPECT_EQ(last_message(sim, id), "写好了");
    EXPECT_TRUE(op.history.back().attachment);
    ASSERT_EQ(op.step_requests.size(), 3u);
    // Every step showed the model the primary output (HEADLESS-1) and what the last action did.
    EXPECT_EQ(op.step_requests[0]["screen_width"], 1280);
    EXPECT_EQ(op.step_requests[0]["screen_height"], 720);
    EXPECT_EQ(op.step_requests[2]["last_result"], "已按键");
    EXPECT_TRUE(eventually([&] { return probe->typed() == "模型写的 text\n"; }, 5s)) << probe->typed();
}
