#include "shell/permissions.hpp"

#include <fmt/format.h>

#include <cstdlib>

#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/linux/x11_capture.hpp"
#include "platform/linux/x11_display.hpp"
#include "platform/linux/x11_input.hpp"

namespace velto::permissions {

namespace {

constexpr std::string_view wayland_sentence =
    "Velto 只能在 X11 会话中操控键盘鼠标和截取屏幕，当前是 Wayland 会话。请注销后在登录界面选择 X11（Xorg）会话登录，"
    "然后再试";

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

void maybe_request_permissions() {
    log::get(log::target::permissions).info("桌面操控权限将在首次键鼠、输入或截屏前由系统询问");
}

SessionEnv SessionEnv::from_process() {
    return {env_value("WAYLAND_DISPLAY"), env_value("XDG_SESSION_TYPE")};
}

bool is_wayland_session(const SessionEnv& env) {
    bool has_wayland_socket = env.wayland_display && !text::is_blank(*env.wayland_display);
    bool says_wayland = env.session_type && text::ascii_lower(text::trim(*env.session_type)) == "wayland";
    return has_wayland_socket || says_wayland;
}

std::string input_refusal(const SessionEnv& env, const std::string& reason) {
    if (is_wayland_session(env)) return std::string(wayland_sentence);
    return fmt::format("无法操控键盘鼠标：{}。请在 X11 图形会话中运行 Velto，然后再试", reason);
}

std::string capture_refusal(const SessionEnv& env, const std::string& reason) {
    if (is_wayland_session(env)) return std::string(wayland_sentence);
    return fmt::format("无法读取屏幕画面：{}。请在 X11 图形会话中运行 Velto，然后再试", reason);
}

namespace platform {

// A Wayland session with a working X display (XWayland) passes: X11 applications can be operated.
Sentence<void> ensure_input_permission() {
    auto input = velto::platform::x11::InputConnection::open();
    if (!input) return refuse(input_refusal(SessionEnv::from_process(), input.error()));
    return {};
}

Sentence<void> ensure_screen_capture_permission() {
    auto connection = velto::platform::x11::Connection::open();
    if (!connection) return refuse(capture_refusal(SessionEnv::from_process(), connection.error()));
    if (auto readable = velto::platform::x11::probe_screen(*connection); !readable)
        return refuse(capture_refusal(SessionEnv::from_process(), readable.error()));
    return {};
}

}  // namespace platform
}  // namespace velto::permissions
