// The real velto-hand binary on a Wayland desktop that is not GNOME and offers the desktop portal: headless
// mutter with the portal, the client's session naming itself KDE, so that only the portal can be chosen
// (the compositor offers no wlroots protocols, and Mutter's interfaces are asked on GNOME alone). The test
// answers the portal's dialog as the user would. The tray, the log and the doctor name the portal, not GNOME.
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "client_on_mutter.hpp"
#include "hub_operations.hpp"
#include "hub_sim/hub_sim.hpp"
#include "main/choose_desktop.hpp"
#include "platform/linux/session_kind.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* portal_label = "桌面门户（每次启动需确认）";

class DesktopPortalEndToEnd : public ClientOnMutter {
protected:
    DesktopPortalEndToEnd() : ClientOnMutter("KDE") {}
    static void SetUpTestSuite() { start_desktop(VELTO_TEST_SOURCE_DIR, VELTO_GTK_PROBE, true); }
    static void TearDownTestSuite() { stop_desktop(); }
};

}  // namespace

TEST_F(DesktopPortalEndToEnd, OnlyThePortalCanBeChosenOnThisDesktop) {
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "KDE");
    const auto facts = platform::probe_session();
    ASSERT_TRUE(facts.wayland_globals) << facts.wayland_failure;
    EXPECT_EQ(platform::decide_session(facts), platform::SessionKind::WaylandWithoutWayIn);
    const auto chosen = app::choose_desktop(facts);
    EXPECT_EQ(chosen.way_in, platform::WayIn::Portal);
    EXPECT_TRUE(chosen.asks_consent);
    EXPECT_EQ(chosen.tray_label, portal_label);
    EXPECT_FALSE(chosen.no_way_in);
}

TEST_F(DesktopPortalEndToEnd, AClickALatinLineAndAScreenshotGoThroughThePortal) {
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    // Queued before the start: the start-up sync carries them out in order, the first one behind the dialog.
    // Without a clipboard, text the layout cannot type is refused whole, before any key.
    const auto ops = queue_first_operations(hand->id, "ab 你好", "Hello KDE portal, 42!");
    start_client();
    ASSERT_TRUE(hand_->accept()) << "the consent dialog did not show or did not close";

    expect_all_done_but_the_untypeable(ops);
    if (HasFatalFailure()) return;
    EXPECT_EQ(last_message(sim, ops.untypeable),
              "无法输入文字：文字中有当前键盘布局打不出的字符 “你”“好”：经由桌面门户操作时没有剪贴板可以粘贴它们，"
              "所以一个字也没有输入");

    expect_the_probe_got_them(ops, "Hello KDE portal, 42!");
    if (HasFatalFailure()) return;

    // The tray and the log name the portal, not GNOME.
    const auto title = expect_tray_label(portal_label).value_or("");
    EXPECT_EQ(title.find("GNOME"), std::string::npos) << title;
    const auto log = read_file(home.log_file());
    EXPECT_NE(log.find("桌面会话：Wayland（KDE）。经由桌面门户的远程桌面与屏幕录制服务操作"), std::string::npos) << log;
    EXPECT_EQ(log.find("GNOME"), std::string::npos) << log;
}

TEST_F(DesktopPortalEndToEnd, DoctorNamesThePortalAndListsTheOutputsWithoutADialog) {
    TempDir out_dir;
    auto out = out_dir.path() / "doctor.out";
    auto doctor =
        ChildProcess::spawn({std::string(VELTO_TEST_BINARY_DIR) + "/velto-hand", "doctor"}, client_env(), out);
    ASSERT_TRUE(doctor.wait_for(20s).has_value());
    auto output = read_file(out);
    const auto session = doctor_line(output, "会话类型");
    EXPECT_NE(session.find("经由桌面门户的远程桌面与屏幕录制服务操作"), std::string::npos) << output;
    EXPECT_EQ(session.find("GNOME"), std::string::npos) << output;
    EXPECT_EQ(session.find("✗"), std::string::npos) << output;
    EXPECT_NE(doctor_line(output, "远程输入").find("经由桌面门户：第一次操作时在弹出的对话框中确认后可用"),
              std::string::npos)
        << output;
    // The monitors come from the Wayland outputs: this desktop is not asked as GNOME.
    EXPECT_NE(doctor_line(output, "显示器").find("Meta-0 1280×800+0+0（主）"), std::string::npos) << output;
    EXPECT_FALSE(hand_->dialog_shown());
}
