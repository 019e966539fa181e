#include "state/autostart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "base/files.hpp"
#include "base/text.hpp"

namespace velto::autostart {

namespace {

bool is_plain_path_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
           c == '_' || c == '-' || c == '+';
}

// The Exec key's quoting: inside double quotes, '"', '`', '$' and '\' take a backslash; then the
// string value's own escaping doubles every backslash.
std::string exec_value(std::string_view program) {
    if (!program.empty() && std::ranges::all_of(program, is_plain_path_char)) return std::string(program);
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted.push_back('\\');
        quoted.push_back(c);
    }
    quoted.push_back('"');
    std::string escaped;
    for (char c : quoted) {
        if (c == '\\') escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}

}  // namespace

Result<paths::Path> entry_path() {
    auto config = paths::config_file_path();  // <configuration location>/velto-hand/config.toml
    if (!config) return fail(config.error());
    return config->parent_path().parent_path() / "autostart" / "velto-hand.desktop";
}

std::string entry_text(std::string_view program) {
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Velto\n"
        "Comment=登录后让这台电脑作为 Velto Hub 的 Hand 保持在线\n"
        "Exec={}\n"
        "Icon=velto-hand\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n",
        exec_value(program));
}

bool starts_at_login(std::string_view text) {
    bool in_entry = false;
    bool seen_entry = false;
    bool off = false;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text::trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.starts_with('[')) {
            in_entry = line == "[Desktop Entry]";
            seen_entry = seen_entry || in_entry;
            continue;
        }
        if (!in_entry) continue;
        auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = text::trim(line.substr(0, eq));
        std::string_view value = text::trim(line.substr(eq + 1));
        if (key == "Hidden") off = value == "true";
        if (key == "X-GNOME-Autostart-enabled") off = off || value == "false";
    }
    return seen_entry && !off;
}

bool enabled() {
    auto path = entry_path();
    if (!path) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*path, ec)) return false;
    auto text = files::read_shared_file(*path);
    return text && starts_at_login(*text);
}

Result<void> set(bool on, std::string_view program) {
    auto path = entry_path();
    if (!path) return fail(path.error());
    if (on) {
        // The folder is the desktop's shared one: made with the usual modes when missing.
        std::error_code ec;
        std::filesystem::create_directories(path->parent_path(), ec);
        if (ec) return fail(fmt::format("无法创建 {}：{}", path->parent_path().string(), ec.message()));
        if (auto written = files::write_private_file(*path, entry_text(program)); !written)
            return fail(Error(fmt::format("无法写入 {}", path->string()), written.error()));
        return {};
    }
    std::error_code ec;
    std::filesystem::remove(*path, ec);
    if (ec) return fail(fmt::format("无法删除 {}：{}", path->string(), ec.message()));
    return {};
}

}  // namespace velto::autostart
