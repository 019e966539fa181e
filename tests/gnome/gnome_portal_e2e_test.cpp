// The real velto-hand binary on headless mutter with the desktop portal (one desktop for the whole
// program), told to go through the portal and signed in at the simulated Hub. The test answers the
// portal's consent dialog as the user would: accepted once, it serves every later operation of the
// process; declined, the operation fails with the user's sentence. The tray and the doctor name the way in.
#include <gtest/gtest.h>

#include <thread>

#include "base/json.hpp"
#include "client_on_mutter.hpp"
#include "desktop/keys.hpp"
#include "hub_operations.hpp"
#include "hub_sim/hub_sim.hpp"
#include "imaging/image.hpp"
#include "platform/linux/gnome/backend.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* portal_label = "GNOME 桌面门户（每次启动需确认）";

class GnomePortalEndToEnd : public ClientOnMutter {
protected:
    GnomePortalEndToEnd() : ClientOnMutter("GNOME", {"VELTO_GNOME_REMOTE=portal"}) {}
    static void SetUpTestSuite() { start_desktop(VELTO_TEST_SOURCE_DIR, VELTO_GTK_PROBE, true); }
    static void TearDownTestSuite() { stop_desktop(); }
};

}  // namespace

TEST_F(GnomePortalEndToEnd, OneConsentServesEveryOperationOfTheProcess) {
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    // Queued before the start: the start-up sync carries them out in order, the first one behind the dialog.
    // Text the layout cannot type has no clipboard to go through here: refused whole, before any key.
    const auto ops = queue_first_operations(hand->id, "ab 你好 ✓", "Hello portal, 42!");
    start_client();
    ASSERT_TRUE(hand_->accept()) << "the consent dialog did not show or did not close";

    expect_all_done_but_the_untypeable(ops);
    if (HasFatalFailure()) return;
    EXPECT_EQ(
        last_message(sim, ops.untypeable),
        "无法输入文字：文字中有当前键盘布局打不出的字符 “你”“好”“✓”：经由 GNOME 桌面门户操作时没有剪贴板可以粘贴它们，"
        "所以一个字也没有输入");

    expect_the_probe_got_them(ops, "Hello portal, 42!");
    if (HasFatalFailure()) return;

    // The tray says which way the desktop is operated.
    expect_tray_label(portal_label);

    // Later operations of the same process, picked up by the next sync, run without a second dialog
    // (it would hold them for minutes). The client's own window may be over the probe by now: the
    // later screenshot is compared with what the screen shows.
    auto again = sim.queue_operation(hand->id, "mouse_move", json::Json{{"x", 1000}, {"y", 700}});
    auto again_shot = sim.queue_operation(hand->id, "screenshot", json::Json{{"screen", 0}});
    ASSERT_TRUE(operation_finished(sim, again) && operation_finished(sim, again_shot));
    EXPECT_EQ(sim.operation(again)->status, "done") << last_message(sim, again);
    EXPECT_EQ(sim.operation(again_shot)->status, "done") << last_message(sim, again_shot);
    EXPECT_FALSE(hand_->dialog_shown());
    auto later = uploaded_png(sim, again_shot);
    auto seen = hand_->screenshot();
    ASSERT_TRUE(later && seen);
    ASSERT_EQ(later->width, seen->width);
    ASSERT_EQ(later->height, seen->height);
    std::size_t differing = 0;
    for (std::size_t i = 0; i + 3 < later->rgba.size(); i += 4)
        if (std::abs(later->rgba[i] - seen->rgba[i]) > 3 || std::abs(later->rgba[i + 1] - seen->rgba[i + 1]) > 3 ||
            std::abs(later->rgba[i + 2] - seen->rgba[i + 2]) > 3)
            ++differing;
    EXPECT_LT(differing, later->rgba.size() / 4 / 100);
}

// In one process the desktop sessions share the portal's session: the second one asks nothing, and
// what the first left pressed is released when it closes.
TEST_F(GnomePortalEndToEnd, SessionsShareTheConsentAndReleaseWhatTheyPressed) {
    platform::gnome::Backend backend(platform::gnome::Route::PortalAsked);
    {
        auto first = backend.open_session();
        std::optional<Sentence<void>> opened;
        std::thread asking([&] { opened = first->check_input(); });
        const bool accepted = hand_->accept();
        asking.join();
        ASSERT_TRUE(accepted) << "the consent dialog did not show or did not close";
        ASSERT_TRUE(*opened) << opened->error();
        probe_->skip_all();
        ASSERT_TRUE(first->press_key(desktop::keys::shift_l));
        EXPECT_EQ(probe_->next("key-press "), "key-press Shift_L 0");
    }
    EXPECT_EQ(probe_->next("key-release "), "key-release Shift_L 1");
    auto second = backend.open_session();
    ASSERT_TRUE(second->check_input()) << "a second dialog would have held this";
    EXPECT_FALSE(hand_->dialog_shown());
    ASSERT_TRUE(second->type_text("ab", {}));
    ASSERT_TRUE(second->tap_key(desktop::keys::enter));
    EXPECT_EQ(probe_->next("activate "), "activate ab");
}

TEST_F(GnomePortalEndToEnd, ADeclinedDialogFailsTheOperationWithTheReason) {
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    auto click = sim.queue_operation(hand->id, "mouse_click", json::Json{{"x", 300}, {"y", 300}});
    start_client();
    ASSERT_TRUE(hand_->decline()) << "the consent dialog did not show or did not close";
    ASSERT_TRUE(operation_finished(sim, click));
    EXPECT_EQ(sim.operation(click)->status, "failed");
    EXPECT_EQ(last_message(sim, click),
              "无法操控键盘鼠标：远程操作的确认对话框被拒绝或取消了，这次操作没有执行。需要 Velto "
              "操作这台电脑时，请在再次弹出的对话框中选择共享");
    EXPECT_FALSE(probe_->next("press ", 500ms));
}

// On this desktop the compositor's own interfaces are open: they are chosen unless the setting asks
// for the portal, which answers here with remote desktop and screen cast.
TEST_F(GnomePortalEndToEnd, TheSettingDecidesBetweenTheCompositorAndThePortal) {
    namespace gnome = platform::gnome;
    {
        ScopedEnv unset(std::string(gnome::remote_setting_variable), std::nullopt);
        const auto facts = gnome::probe_route();
        EXPECT_EQ(facts.direct, gnome::DirectAnswer::Usable) << facts.direct_reason;
        EXPECT_EQ(gnome::decide_route(facts), gnome::Route::Direct);
    }
    ScopedEnv portal(std::string(gnome::remote_setting_variable), "portal");
    const auto facts = gnome::probe_route();
    EXPECT_GE(facts.portal_remote_desktop, 1u);
    EXPECT_GE(facts.portal_screen_cast, 1u);
    EXPECT_EQ(gnome::decide_route(facts), gnome::Route::PortalAsked);
    EXPECT_EQ(gnome::path_summary(),
              "GNOME 桌面：按设置 VELTO_GNOME_REMOTE=portal 经由桌面门户操作；每次启动 Velto "
              "后的第一次操作需要在弹出的对话框中确认一次");
}

// The doctor names the portal and why, and lists the monitors, without a dialog that nobody answers.
TEST_F(GnomePortalEndToEnd, DoctorSaysThePortalIsUsedAndShowsNoDialog) {
    TempDir out_dir;
    auto out = out_dir.path() / "doctor.out";
    auto doctor = ChildProcess::spawn({client_binary(), "doctor"}, client_env(), out);
    ASSERT_TRUE(doctor.wait_for(20s).has_value());
    auto output = read_file(out);
    EXPECT_NE(doctor_line(output, "会话类型").find("按设置 VELTO_GNOME_REMOTE=portal 经由桌面门户操作"),
              std::string::npos)
        << output;
    EXPECT_NE(doctor_line(output, "远程输入").find("经由桌面门户：第一次操作时在弹出的对话框中确认后可用"),
              std::string::npos)
        << output;
    EXPECT_NE(doctor_line(output, "显示器").find("Meta-0 1280×800+0+0（主）"), std::string::npos) << output;
    EXPECT_FALSE(hand_->dialog_shown());
}
