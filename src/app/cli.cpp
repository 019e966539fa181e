#include "app/cli.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace velto::app {

namespace {

// The same spelling the start-up checks for.
constexpr std::string_view forget_flag = "--forget-local-login";

}  // namespace

Action parse(std::span<const std::string> args) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--") break;
        if (args[i] == "--help") return Action::ShowHelp;
        if (args[i] == "--version") return Action::ShowVersion;
    }
    if (args.size() > 1 && args[1] == "doctor") return Action::Doctor;
    for (const auto& arg : args)
        if (arg == forget_flag) return Action::ForgetLocalLogin;
    return Action::Run;
}

std::string version_text() {
    return std::string("velto-hand ") + VELTO_CLIENT_VERSION + "\n";
}

std::string help_text() {
    return "用法：velto-hand [选项]\n"
           "      velto-hand doctor\n"
           "\n"
           "让这台电脑成为 Velto Hub 的 Hand：常驻系统托盘，登录后保持在线并执行 Hub 下发的桌面操作。\n"
           "\n"
           "选项：\n"
           "  --help                 显示本帮助并退出\n"
           "  --version              显示版本并退出\n"
           "  --forget-local-login   清除本机保存的登录状态、日志和操作记录后退出\n"
           "\n"
           "子命令：\n"
           "  doctor                 检查桌面、托盘、D-Bus 和 Hub 是否可用，不改动任何文件；\n"
           "                         全部可用时退出码为 0，否则为 1\n"
           "\n"
           "暂停远程操控：窗口标题栏的“远程操控”开关、托盘菜单，或在 X11 桌面的任何窗口按停止键\n"
           "Ctrl+Alt+Pause（只暂停不恢复；Wayland 上没有停止键，doctor 会说明）。\n"
           "\n"
           "文件：\n"
           "  配置  $XDG_CONFIG_HOME/velto-hand/config.toml（默认 ~/.config/velto-hand/config.toml）\n"
           "  数据  $XDG_DATA_HOME/velto-hand（默认 ~/.local/share/velto-hand）\n"
           "  日志  $XDG_STATE_HOME/velto-hand.log（默认 ~/.local/state/velto-hand.log）\n"
           "  操作记录  $XDG_STATE_HOME/velto-hand/operations.jsonl（每项本机执行过的操作一行）\n"
           "\n"
           "没有配置文件时会新建一个，Hub 地址取环境变量 VELTO_HUB_URL（如已设置）。\n"
           "GNOME（Wayland）上直接使用 GNOME 的远程桌面接口，GNOME 拒绝时改经桌面门户操作；\n"
           "环境变量 VELTO_GNOME_REMOTE=portal 强制经桌面门户操作（每次启动后的第一次操作需在对话框中确认）。\n";
}

std::optional<int> answer_informational(std::span<const std::string> args, std::FILE* out) {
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
        std::fprintf(stderr, "velto-hand: 写入标准输出失败：%s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace velto::app
