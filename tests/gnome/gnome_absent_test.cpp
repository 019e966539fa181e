// The GNOME backend on a session bus where the compositor's interfaces are missing: the probe says
// which, and a session answers the checks with the user's sentence instead of failing to open.

#include <gtest/gtest.h>

#include "platform/linux/gnome/backend.hpp"
#include "test_env.hpp"

namespace velto {
namespace {

TEST(GnomeAbsent, ProbeAndSessionRefuseWithSentences) {
    testing::DbusSession bus;
    testing::ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);

    auto available = platform::gnome::remote_desktop_available();
    ASSERT_FALSE(available);
    EXPECT_EQ(available.error(), "GNOME 桌面没有提供 org.gnome.Mutter.RemoteDesktop 服务");

    EXPECT_EQ(platform::gnome::path_summary(),
              "GNOME 桌面没有提供 org.gnome.Mutter.RemoteDesktop "
              "服务，桌面门户也没有提供远程桌面和屏幕录制服务，无法操控键盘鼠标和读取屏幕");

    auto session = platform::gnome::Backend().open_session();
    auto input = session->check_input();
    ASSERT_FALSE(input);
    EXPECT_TRUE(input.error().starts_with("无法操控键盘鼠标：无法使用 GNOME 的远程桌面接口（")) << input.error();
    auto capture = session->check_capture();
    ASSERT_FALSE(capture);
    EXPECT_TRUE(capture.error().starts_with("无法读取屏幕画面：")) << capture.error();
    EXPECT_FALSE(session->move_pointer({1, 1}));
    EXPECT_FALSE(session->type_text("a", {}));
    EXPECT_FALSE(session->monitors());
    EXPECT_FALSE(session->sees_pointer());

    // The launcher's window list is empty here, whatever is on screen.
    EXPECT_TRUE(platform::gnome::list_windows().empty());
}

}  // namespace
}  // namespace velto
