// Which session refuses desktop control, and the sentences the user then sees.

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>

#include "app/permissions.hpp"
#include "base/log.hpp"
#include "desktop/session_env.hpp"

namespace velto::permissions {
namespace {

using desktop::capture_refusal;
using desktop::input_refusal;
using desktop::is_wayland_session;
using desktop::SessionEnv;

TEST(Permissions, WaylandSessionIsRecognisedFromEitherVariable) {
    struct Case {
        std::optional<std::string> wayland_display, session_type;
        bool wayland;
    };
    for (const auto& c : std::vector<Case>{
             {std::nullopt, std::nullopt, false},
             {std::nullopt, "x11", false},
             {"", "tty", false},
             {" ", std::nullopt, false},
             {"wayland-0", std::nullopt, true},
             {std::nullopt, "wayland", true},
             {std::nullopt, " Wayland ", true},
             {"wayland-1", "x11", true},
         }) {
        SessionEnv env{c.wayland_display, c.session_type};
        EXPECT_EQ(is_wayland_session(env), c.wayland)
            << c.wayland_display.value_or("(unset)") << " / " << c.session_type.value_or("(unset)");
    }
}

TEST(Permissions, RefusalsNameTheCauseAndTheWayOut) {
    const std::string reason = "无法连接到 X 显示 :9";
    SessionEnv x11{std::nullopt, "x11"}, wayland{"wayland-0", "wayland"};
    EXPECT_EQ(input_refusal(x11, reason),
              "无法操控键盘鼠标：无法连接到 X 显示 :9。请在 X11 图形会话中运行 Velto，然后再试");
    EXPECT_EQ(capture_refusal(x11, reason),
              "无法读取屏幕画面：无法连接到 X 显示 :9。请在 X11 图形会话中运行 Velto，然后再试");
    EXPECT_EQ(input_refusal(wayland, reason), capture_refusal(wayland, reason));
    EXPECT_NE(input_refusal(wayland, reason).find("X11（Xorg）会话"), std::string::npos);
}

TEST(Permissions, UpFrontRequestOnlyLogs) {
    std::ostringstream lines;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
    log::get(log::target::permissions).sinks().push_back(sink);
    maybe_request_permissions();
    std::erase(log::get(log::target::permissions).sinks(), sink);
    EXPECT_NE(lines.str().find("桌面操控权限将在首次键鼠、输入或截屏前由系统询问"), std::string::npos);
}

}  // namespace
}  // namespace velto::permissions
