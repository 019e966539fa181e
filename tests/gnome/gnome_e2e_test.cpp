// The real velto-hand binary on headless mutter (one for the whole program), signed in at the
// simulated Hub: single-step operations reach the native GTK probe, the clipboard survives the typed
// text, a screenshot shows the probe's picture, a scripted computer-use task completes, and the
// doctor names the way in.
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "client_on_mutter.hpp"
#include "hub_operations.hpp"
#include "hub_sim/hub_sim.hpp"
#include "image_probe.hpp"
#include "imaging/image.hpp"
#include "platform/linux/gnome/display_state.hpp"
#include "platform/linux/gnome/mutter_session.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* clipboard_before = "clipboard from before";

class GnomeEndToEnd : public ClientOnMutter {
protected:
    static void SetUpTestSuite() { start_desktop(VELTO_TEST_SOURCE_DIR, VELTO_GTK_PROBE, false); }
    static void TearDownTestSuite() { stop_desktop(); }

    // Puts the text on the desktop's clipboard through a session of the test's own, as a user's earlier
    // copy, and has the probe read it back after that session has ended. (A window of this seat, which has
    // no devices of its own, loses what it offers when the session that gave it input ends.)
    static bool clipboard_holds(const std::string& text) {
        namespace gnome = platform::gnome;
        auto monitors = gnome::current_monitors();
        if (!monitors || monitors->empty()) return false;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (auto session = gnome::MutterSession::open(*monitors)) {
                gnome::ClipboardContent content;
                for (const char* type : {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING"})
                    content.by_type.emplace_back(type, text);
                if (!(*session)->offer_clipboard(std::move(content))) return false;
                // The compositor keeps its own copy once it has read the offer.
                (*session)->pump(2s, [&] { return (*session)->clipboard_reads() > 0; });
                (*session)->pump(300ms);
            }
            if (auto session = gnome::MutterSession::open(*monitors)) {
                (void)(*session)->move_in(monitors->front().connector, 700.5, 600.5);
                (void)(*session)->button(gnome::EvdevButton::Middle, true);
                (void)(*session)->button(gnome::EvdevButton::Middle, false);
            }
            if (probe_->next("clipboard") == "clipboard " + text) return true;
        }
        return false;
    }
};

}  // namespace

TEST_F(GnomeEndToEnd, SingleStepOperationsReachTheProbeAndTheScreenshotShowsIt) {
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    ASSERT_TRUE(clipboard_holds(clipboard_before));
    probe_->skip_all();
    // Queued before the start: the start-up sync carries them out in order. The middle click at the end
    // has the probe read the clipboard back.
    auto click = sim.queue_operation(hand->id, "mouse_click", json::Json{{"x", 333}, {"y", 555}});
    auto typed = sim.queue_operation(hand->id, "type_text", json::Json{{"text", "Hi 你好 ✓ done"}});
    auto enter = sim.queue_operation(hand->id, "key_press", json::Json{{"key", "Return"}});
    auto read_back =
        sim.queue_operation(hand->id, "mouse_click", json::Json{{"x", 700}, {"y", 600}, {"button", "middle"}});
    auto shot = sim.queue_operation(hand->id, "screenshot", json::Json{{"screen", 0}});
    start_client();

    for (const auto& id : {click, typed, enter, read_back, shot}) {
        ASSERT_TRUE(operation_finished(sim, id)) << id;
        EXPECT_EQ(sim.operation(id)->status, "done") << id << ": " << last_message(sim, id);
    }
    EXPECT_EQ(last_message(sim, typed), "已输入文字");
    EXPECT_EQ(last_message(sim, enter), "已按键");
    EXPECT_EQ(last_message(sim, click), "已点击");

    EXPECT_EQ(probe_->next("press "), "press 1 333 555");
    EXPECT_EQ(probe_->next("release "), "release 1 333 555");
    // Every character, in order, then Return: the entry reports its whole line once.
    EXPECT_EQ(probe_->next("activate "), "activate Hi 你好 ✓ done");
    EXPECT_EQ(probe_->next("press "), "press 2 700 600");
    EXPECT_EQ(probe_->next("clipboard"), std::string("clipboard ") + clipboard_before);

    auto image = uploaded_png(sim, shot);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 1280u);
    ASSERT_EQ(image->height, 800u);
    EXPECT_EQ(pixels_off_probe(*image), 0u);
}

TEST_F(GnomeEndToEnd, AScriptedComputerUseTaskCompletes) {
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    auto id = sim.queue_operation(hand->id, "computer_use", json::Json{{"goal", "在输入框里写一句话"}});
    auto step = [](json::Json action) { return json::Json{{"ok", true}, {"status", "continue"}, {"action", action}}; };
    // The client's own window opens over the probe at start; it steps aside while the task runs.
    sim.script_answers(id, {
                               step({{"kind", "mouse_click"}, {"x", 900}, {"y", 650}}),
                               step({{"kind", "type_text"}, {"text", "模型写的 text"}}),
                               step({{"kind", "key_press"}, {"key", "enter"}}),
                               json::Json{{"ok", true}, {"status", "done"}, {"message", "写好了"}},
                           });
    start_client();
    ASSERT_TRUE(operation_finished(sim, id, 60s));
    auto op = *sim.operation(id);
    EXPECT_EQ(op.status, "done") << last_message(sim, id);
    EXPECT_EQ(last_message(sim, id), "写好了");
    EXPECT_TRUE(op.history.back().attachment);
    ASSERT_EQ(op.step_requests.size(), 4u);
    EXPECT_EQ(op.step_requests[0]["screen_width"], 1280);
    EXPECT_EQ(op.step_requests[0]["screen_height"], 800);
    EXPECT_EQ(op.step_requests[3]["last_result"], "已按键");
    // With the window out of the way the model saw the probe: the bottom right quarter where it clicked.
    auto jpeg = decode_jpeg(base64_decode(op.step_requests[0]["screenshot_base64"].get<std::string>()));
    ASSERT_EQ(jpeg.width, 1280);
    ASSERT_EQ(jpeg.height, 800);
    const std::uint8_t* at = &jpeg.rgb[(std::size_t(650) * 1280 + 900) * 3];
    EXPECT_NEAR(at[0], 20, 8);
    EXPECT_NEAR(at[1], 180, 8);
    EXPECT_NEAR(at[2], 90, 8);
    EXPECT_EQ(probe_->next("press "), "press 1 900 650");
    EXPECT_EQ(probe_->next("activate "), "activate 模型写的 text");
}

TEST_F(GnomeEndToEnd, DoctorSaysWhichWayInIsUsedAndMeasuresIt) {
    TempDir out_dir;
    auto out = out_dir.path() / "doctor.out";
    auto env = client_env();
    auto doctor = ChildProcess::spawn({std::string(VELTO_TEST_BINARY_DIR) + "/velto-hand", "doctor"}, env, out);
    doctor.wait_for(20s);
    auto output = read_file(out);

    const auto session = doctor_line(output, "会话类型");
    EXPECT_NE(session.find("经由 GNOME 的远程桌面与屏幕录制接口直接操作"), std::string::npos) << output;
    EXPECT_EQ(session.find("✗"), std::string::npos) << output;
    EXPECT_NE(doctor_line(output, "远程输入").find("GNOME 的远程桌面会话可用"), std::string::npos) << output;
    EXPECT_NE(doctor_line(output, "显示器").find("Meta-0 1280×800+0+0（主）"), std::string::npos) << output;
    EXPECT_NE(doctor_line(output, "截屏").find("1280×800"), std::string::npos) << output;
    // This desktop does not tell where the pointer is: no takeover check.
    EXPECT_NE(doctor_line(output, "本机接管检测").find("已关闭"), std::string::npos) << output;
}
