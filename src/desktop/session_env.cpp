#include "desktop/session_env.hpp"

#include <fmt/format.h>

#include <cstdlib>
#include <string_view>

#include "base/text.hpp"

namespace velto::desktop {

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

}  // namespace velto::desktop
