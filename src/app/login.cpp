#include "app/login.hpp"

#include <array>
#include <string_view>

#include "base/i18n.hpp"
#include "base/text.hpp"

namespace velto::login {

namespace {

constexpr std::size_t max_alert_chars = 160;
constexpr std::string_view generic_failure = i18n::marked("登录未能完成，请查看本机日志后再试。");
constexpr std::string_view registration_failure = i18n::marked("登录成功，但未能把这台客户端登记到平台。请稍后重试。");

// Graphics-stack failures say nothing useful to the user.
constexpr std::array<std::string_view, 5> graphics_markers = {"opengl", "egui_glow", "wgpu", "glow", "swap interval"};

std::string_view first_line(std::string_view text) {
    auto end = text.find('\n');
    if (end == std::string_view::npos) return text;
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return line;
}

}  // namespace

std::optional<std::string> sign_in_alert_text(const Error& error) {
    if (error.chain().find("已取消登录") != std::string::npos) return std::nullopt;
    const std::string& outer = error.outermost();
    if (outer.find("无法打开登录窗") != std::string::npos)
        return i18n::marked("无法打开登录窗口。这台电脑可能缺少可用的显示支持，请查看本机日志后再试。");
    std::string line = text::first_chars(text::trim(first_line(outer)), max_alert_chars);
    if (line.empty()) return std::string(generic_failure);
    std::string lower = text::ascii_lower(line);
    for (auto marker : graphics_markers)
        if (lower.find(marker) != std::string::npos) return std::string(generic_failure);
    return line;
}

std::optional<std::string> web_sign_in_alert_text(const Error& error) {
    const std::string& outer = error.outermost();
    if (outer.find("无法登记") != std::string::npos || outer.find("无法保存") != std::string::npos)
        return std::string(registration_failure);
    return std::nullopt;
}

}  // namespace velto::login
