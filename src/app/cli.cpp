#include "app/cli.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/i18n.hpp"
#include "base/text.hpp"

namespace velto::app {

namespace {

// The same spelling the start-up checks for.
constexpr std::string_view forget_flag = "--forget-local-login";

// Options GTK, GDK and session managers give programs; they take a value, as "--x=v" or "--x v".
constexpr std::string_view toolkit_options_with_value[] = {
    "--display",      "--screen",    "--class",        "--name",         "--gtk-module",           "--gdk-debug",
    "--gdk-no-debug", "--gtk-debug", "--gtk-no-debug", "--sm-client-id", "--sm-client-state-file",
};
constexpr std::string_view toolkit_flags[] = {"--g-fatal-warnings", "--sync", "--sm-disable"};

// An argument as it can be shown on a terminal: control characters (escape sequences) as "?".
std::string printable(std::string_view arg) {
    std::u32string shown;
    for (char32_t c : text::decode(text::to_valid_utf8(arg))) shown.push_back(text::is_control(c) ? U'?' : c);
    return text::encode(shown);
}

bool is_one_of(std::string_view arg, std::span<const std::string_view> names) {
    return std::ranges::find(names, arg) != names.end();
}

// "--display=:1" → "--display"; other arguments as they are.
std::string_view option_name(std::string_view arg) {
    auto eq = arg.find('=');
    return arg.starts_with("--") && eq != std::string_view::npos ? arg.substr(0, eq) : arg;
}

// Walks the arguments after the program path, skipping the values of the toolkit's options;
// `visit(arg, value)` sees each argument with the value it carries (empty when none).
template <class Visit>
void walk(std::span<const std::string> args, Visit visit) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string_view arg = args[i];
        std::string_view name = option_name(arg);
        if (is_one_of(name, toolkit_options_with_value) && name == arg && i + 1 < args.size()) {
            if (!visit(arg, std::string_view(args[++i]))) return;
            continue;
        }
        std::string_view value = name == arg ? std::string_view() : arg.substr(name.size() + 1);
        if (!visit(arg, value)) return;
    }
}

}  // namespace

Action parse(std::span<const std::string> args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--") break;
        if (args[i] == "--help" || args[i] == "-h") return Action::ShowHelp;
        if (args[i] == "--version" || args[i] == "-V") return Action::ShowVersion;
    }
    if (args.size() > 1 && args[1] == "doctor") return Action::Doctor;
    for (const auto& arg : args)
        if (arg == forget_flag) return Action::ForgetLocalLogin;
    return Action::Run;
}

std::optional<std::string> unknown_argument(std::span<const std::string> args) {
    std::optional<std::string> unknown;
    bool first = true;
    bool after_separator = false;
    walk(args, [&](std::string_view arg, std::string_view) {
        bool doctor = first && arg == "doctor";
        first = false;
        if (after_separator) {
            unknown = std::string(arg);  // the program takes no operands
            return false;
        }
        if (arg == "--") {
            after_separator = true;
            return true;
        }
        std::string_view name = option_name(arg);
        bool ours = arg == "--help" || arg == "-h" || arg == "--version" || arg == "-V" || arg == forget_flag || doctor;
        bool toolkit = is_one_of(name, toolkit_options_with_value) || (name == arg && is_one_of(arg, toolkit_flags));
        if (ours || toolkit) return true;
        unknown = std::string(arg);
        return false;
    });
    return unknown;
}

std::string unknown_argument_line(std::string_view argument) {
    const char* line = argument.starts_with('-')
                           ? i18n::tr("velto-hand：未知选项 {}（用 velto-hand --help 查看用法）\n")
                           : i18n::tr("velto-hand：多余的参数 {}（用 velto-hand --help 查看用法）\n");
    return fmt::format(fmt::runtime(line), printable(argument));
}

std::optional<std::string> display_option(std::span<const std::string> args) {
    std::optional<std::string> display;
    walk(args, [&](std::string_view arg, std::string_view value) {
        if (arg == "--") return false;
        if (option_name(arg) == "--display") display = std::string(value);
        return true;
    });
    return display;
}

std::string version_text() {
    return std::string("velto-hand ") + VELTO_CLIENT_VERSION + "\n";
}

std::string help_text() {
    // One message per section, so that a change to one leaves the others' translations in place.
    std::string text;
    text += i18n::tr(
        "用法：velto-hand [选项]\n"
        "      velto-hand doctor\n"
        "\n");
    text += i18n::tr(
        "让这台电脑成为 Velto Hub 的 Hand：常驻系统托盘，登录后保持在线并执行 Hub 下发的桌面操作。\n"
        "支持 X11 会话、wlroots 合成器（如 sway）和 GNOME（Wayland）。\n"
        "\n");
    text += i18n::tr(
        "选项：\n"
        "  -h, --help             显示本帮助并退出\n"
        "  -V, --version          显示版本并退出\n"
        "  --forget-local-login   清除本机保存的登录状态、日志和操作记录后退出\n"
        "  GTK 自身的选项（--display、--class、--name、--sm-client-id 等）照常接受；\n"
        "  其他选项或多余的参数会在标准错误上说明，退出码为 2。\n"
        "\n");
    text += i18n::tr(
        "子命令：\n"
        "  doctor                 检查桌面、托盘、D-Bus 和 Hub 是否可用，不改动任何文件；\n"
        "                         全部可用时退出码为 0，否则为 1\n"
        "\n");
    text += i18n::tr(
        "Hub 地址（先找到的为准）：\n"
        "  1. 本人的配置文件 $XDG_CONFIG_HOME/velto-hand/config.toml（默认 ~/.config/velto-hand/config.toml），\n"
        "     一行：hub_url = \"https://hub.example.org\"\n"
        "  2. 没有本人的配置文件时，环境变量 VELTO_HUB_URL（会写入本人的配置文件）\n"
        "  3. 管理员为所有用户设置的 /etc/xdg/velto-hand/config.toml（同样格式）\n"
        "  4. 安装包自带的默认地址\n"
        "  连不上 Hub 或还没有设置地址时，窗口会显示原因，并可在其中输入新的地址（存入本人的配置文件，立即生效）。\n"
        "暂停远程操控：窗口标题栏的“远程操控”开关、托盘菜单，或在 X11 桌面的任何窗口按停止键\n"
        "Ctrl+Alt+Pause（只暂停不恢复；Wayland 上没有停止键，doctor 会说明）。\n"
        "\n");
    text += i18n::tr(
        "文件：\n"
        "  配置  $XDG_CONFIG_HOME/velto-hand/config.toml（默认 ~/.config/velto-hand/config.toml）\n"
        "  数据  $XDG_DATA_HOME/velto-hand（默认 ~/.local/share/velto-hand）\n"
        "  日志  $XDG_STATE_HOME/velto-hand.log（默认 ~/.local/state/velto-hand.log；满 5 MiB 轮换）\n"
        "  操作记录  $XDG_STATE_HOME/velto-hand/operations.jsonl（每项本机执行过的操作一行）\n"
        "  登录时启动  ~/.config/autostart/velto-hand.desktop（由托盘菜单的“登录时启动”写入或删除，默认关闭）\n"
        "\n");
    text += i18n::tr(
        "GNOME（Wayland）上直接使用 GNOME 的远程桌面接口，GNOME 拒绝时改经桌面门户操作；\n"
        "环境变量 VELTO_GNOME_REMOTE=portal 强制经桌面门户操作（每次启动后的第一次操作需在对话框中确认）。\n");
    return text;
}

std::optional<int> answer_informational(std::span<const std::string> args, std::FILE* out) {
    // "--help extra" is a mistake like any other: it gets the usage error, not the help.
    if (unknown_argument(args)) return std::nullopt;
    std::string text;
    switch (parse(args)) {
        case Action::ShowHelp:
            text = help_text();
            break;
        case Action::ShowVersion:
            text = version_text();
            break;
        default:
            return std::nullopt;
    }
    // GNU tools report a failed write (stdout closed or full) instead of claiming success.
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    written = std::fflush(out) == 0 && written;
    if (!written) {
        std::fputs(
            fmt::format(fmt::runtime(i18n::tr("velto-hand: 写入标准输出失败：{}\n")), std::strerror(errno)).c_str(),
            stderr);
        return 1;
    }
    return 0;
}

}  // namespace velto::app
