#include "app/doctor.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/i18n.hpp"

namespace velto::doctor {

namespace {

Check ok(std::string name, std::string detail) {
    return {std::move(name), Status::Ok, std::move(detail), {}};
}
Check warn(std::string name, std::string detail, std::string advice = {}) {
    return {std::move(name), Status::Warn, std::move(detail), std::move(advice)};
}
Check failed(std::string name, std::string detail, std::string advice) {
    return {std::move(name), Status::Fail, std::move(detail), std::move(advice)};
}

std::string_view mark(Status status) {
    switch (status) {
        case Status::Ok:
            return i18n::tr("✓ 通过");
        case Status::Warn:
            return i18n::tr("! 注意");
        case Status::Fail:
            break;
    }
    return i18n::tr("✗ 失败");
}

bool present(const std::optional<std::string>& value) {
    return value && !value->empty();
}

}  // namespace

std::string render(std::span<const Check> checks) {
    std::string out;
    for (const auto& check : checks) {
        out += fmt::format(fmt::runtime(i18n::tr("{}  {}：{}\n")), mark(check.status), check.name, check.detail);
        if (!check.advice.empty()) out += fmt::format("        → {}\n", check.advice);
    }
    auto failures = std::ranges::count(checks, Status::Fail, &Check::status);
    if (failures == 0)
        out += i18n::tr("结果：客户端可以正常工作。\n");
    else
        out += fmt::format(
            fmt::runtime(i18n::tr("结果：{} 项检查失败，请按上面的提示处理后再运行 velto-hand doctor。\n")), failures);
    return out;
}

int exit_code(std::span<const Check> checks) {
    return std::ranges::any_of(checks, [](const Check& c) { return c.status == Status::Fail; }) ? 1 : 0;
}

Check judge_session(const desktop::SessionEnv& env, const std::optional<std::string>& display) {
    const std::string name = i18n::tr("会话类型");
    if (!desktop::is_wayland_session(env)) {
        if (present(display)) return ok(name, "X11");
        return failed(
            name, i18n::tr("没有图形会话（DISPLAY 和 WAYLAND_DISPLAY 都未设置）"),
            i18n::tr("请在已登录的桌面会话中运行 velto-hand：X11、wlroots 合成器（如 sway）或 GNOME（Wayland）。"));
    }
    if (present(display))
        return warn(name, i18n::tr("Wayland，X11 应用经 XWayland 运行"),
                    i18n::tr("只能操作和截取 X11 应用；需要完整控制桌面时，请改用 X11 会话、wlroots 合成器（如 sway）"
                             "或 GNOME（Wayland）会话。"));
    return failed(name, i18n::tr("Wayland，且没有可用的 X 显示"),
                  i18n::tr("请改用 X11 会话、wlroots 合成器（如 sway）或 GNOME（Wayland）会话后重新登录。"));
}

Check judge_display(const std::string& display_name, const std::optional<std::string>& input_refusal) {
    const std::string name = i18n::tr("X 显示与 XTest");
    if (input_refusal)
        return failed(name,
                      fmt::format(fmt::runtime(i18n::tr("{}：{}")), i18n::tr(display_name), i18n::tr(*input_refusal)),
                      i18n::tr("无法连接 X 显示或模拟输入：请在 X11 桌面会话中运行，并确认 DISPLAY 指向可用且启用了 "
                               "XTest 的 X 服务器。"));
    return ok(name, fmt::format(fmt::runtime(i18n::tr("{}，XTest 可用")), i18n::tr(display_name)));
}

Check judge_monitors(const std::optional<std::vector<MonitorFact>>& monitors, const std::string& reason) {
    const std::string name = i18n::tr("显示器");
    if (!monitors)
        return failed(name, i18n::tr(reason),
                      i18n::tr("无法读取显示器布局：请确认桌面会话可用（X11 上还需支持 XRandR）。"));
    if (monitors->empty())
        return failed(name, i18n::tr("没有找到显示器"), i18n::tr("请确认至少有一台显示器已连接并启用。"));
    std::string detail;
    bool any_primary = false;
    for (const auto& m : *monitors) {
        if (!detail.empty()) detail += i18n::tr("；");
        detail +=
            fmt::format("{} {}×{}{:+}{:+}{}", m.name, m.width, m.height, m.x, m.y, m.primary ? i18n::tr("（主）") : "");
        any_primary = any_primary || m.primary;
    }
    // With several monitors and none primary, a screenshot without a screen number takes the first one.
    if (!any_primary && monitors->size() > 1)
        return warn(name, detail + i18n::tr("；没有主显示器"),
                    i18n::tr("截图默认取第一台显示器；可在显示设置中指定主显示器。"));
    return ok(name, detail);
}

Check judge_capture(const std::optional<CaptureFact>& capture, const std::string& reason) {
    const std::string name = i18n::tr("截屏");
    if (!capture)
        return failed(
            name, i18n::tr(reason),
            i18n::tr(
                "无法截取屏幕：请确认桌面允许本应用截屏（X11、wlroots 合成器或 GNOME），且没有安全策略禁止读取屏幕。"));
    return ok(name, fmt::format(fmt::runtime(i18n::tr("{}×{}，用时 {} ms")), capture->width, capture->height,
                                capture->milliseconds));
}

Check judge_tray_host(TrayHost host, const std::string& reason) {
    const std::string name = i18n::tr("系统托盘");
    const std::string advice = i18n::tr(
        "托盘图标无法显示（例如 GNOME 未装托盘扩展时）：请安装并启用 AppIndicator/KStatusNotifierItem "
        "扩展；在此之前关闭窗口只会将其最小化。");
    switch (host) {
        case TrayHost::Registered:
            return ok(name, i18n::tr("StatusNotifier 宿主已登记"));
        case TrayHost::NotRegistered:
            return failed(name, i18n::tr("有 StatusNotifierWatcher，但没有宿主登记"), advice);
        case TrayHost::NoWatcher:
            return failed(name, reason.empty() ? i18n::tr("会话总线上没有 StatusNotifierWatcher") : i18n::tr(reason),
                          advice);
        case TrayHost::NoBus:
            break;
    }
    return failed(name, i18n::tr("没有会话总线，无法查询托盘"), advice);
}

Check judge_session_bus(const std::optional<std::string>& address, const std::optional<std::string>& failure) {
    const std::string name = i18n::tr("D-Bus 会话总线");
    const std::string advice =
        i18n::tr("请在已登录的桌面会话中运行（它会设置 DBUS_SESSION_BUS_ADDRESS 并启动会话总线）。");
    if (!present(address)) return failed(name, i18n::tr("DBUS_SESSION_BUS_ADDRESS 未设置"), advice);
    if (failure)
        return failed(name, fmt::format(fmt::runtime(i18n::tr("无法连接 {}：{}")), *address, i18n::tr(*failure)),
                      advice);
    return ok(name, fmt::format(fmt::runtime(i18n::tr("已连接 {}")), *address));
}

Check judge_webkit(unsigned major, unsigned minor, unsigned micro) {
    return ok("WebKitGTK", fmt::format("{}.{}.{}", major, minor, micro));
}

Check judge_hub_config(const HubConfigFact& fact, const HubSource& source) {
    const std::string name = i18n::tr("Hub 地址");
    if (fact.failure)
        return failed(
            name, fmt::format(fmt::runtime(i18n::tr("{} 无法读取：{}")), fact.path, *fact.failure),
            fmt::format(fmt::runtime(i18n::tr("请修正 {}（或删除它，下次启动会按默认地址重建）。")), fact.path));
    if (source.placeholder)
        return failed(
            name, fmt::format(fmt::runtime(i18n::tr("{} 只是占位地址，没有设置 Hub")), fact.hub_url),
            fmt::format(fmt::runtime(i18n::tr("请在 Velto 窗口中输入 Hub 地址，或在 {} 中写入 hub_url = \"https://…\""
                                              "（管理员可为所有用户写在 /etc/xdg/velto-hand/config.toml）。")),
                        fact.path));
    if (!source.system_file.empty())
        return ok(name, fmt::format(fmt::runtime(i18n::tr("{}（系统级配置 {}；{} 不存在）")), fact.hub_url,
                                    source.system_file, fact.path));
    if (!fact.file_exists)
        return ok(name, fmt::format(fmt::runtime(i18n::tr("配置文件 {} 不存在，将使用默认地址 {}")), fact.path,
                                    fact.hub_url));
    return ok(name, fmt::format(fmt::runtime(i18n::tr("{}（{}）")), fact.hub_url, fact.path));
}

Check judge_hub_reachable(const std::string& hub_url, const HubAnswer& answer) {
    const std::string name = i18n::tr("Hub 连接");
    if (!answer.status)
        return failed(name, fmt::format(fmt::runtime(i18n::tr("{}：{}")), hub_url, answer.failure),
                      i18n::tr("无法连接 Hub：请检查网络和代理设置，并确认配置中的 Hub 地址正确。"));
    return ok(name, fmt::format(fmt::runtime(i18n::tr("{} 有应答（HTTP {}，用时 {} ms）")), hub_url, *answer.status,
                                answer.milliseconds));
}

Check judge_session_file(const std::string& path, std::optional<unsigned> mode) {
    const std::string name = i18n::tr("登录状态文件");
    if (!mode) return ok(name, fmt::format(fmt::runtime(i18n::tr("{} 不存在（本机未登录）")), path));
    if ((*mode & 077u) != 0)
        return failed(
            name, fmt::format(fmt::runtime(i18n::tr("{} 的权限为 {:04o}，其他用户可以读取")), path, *mode & 07777u),
            fmt::format(
                fmt::runtime(i18n::tr("请执行 chmod 600 {}，或用 velto-hand --forget-local-login 清除后重新登录。")),
                path));
    return ok(name, fmt::format(fmt::runtime(i18n::tr("{} 存在，权限 {:04o}")), path, *mode & 07777u));
}

Check judge_enabled(bool enabled) {
    if (enabled) return ok(i18n::tr("启用开关"), i18n::tr("已启用"));
    return warn(i18n::tr("启用开关"), i18n::tr("已暂停：Hub 下发的操作不会执行"),
                i18n::tr("需要时在托盘或网页中重新启用。"));
}

Check judge_log_file(const std::optional<std::string>& path) {
    if (!path) return warn(i18n::tr("日志文件"), i18n::tr("找不到主目录，日志只写到标准错误"));
    return ok(i18n::tr("日志文件"), *path);
}

Check judge_takeover_check(bool sees_pointer) {
    const std::string name = i18n::tr("本机接管检测");
    if (sees_pointer) return ok(name, i18n::tr("已开启：远程任务进行中有人移动鼠标时，任务会立即停止"));
    return warn(name, i18n::tr("已关闭：这个桌面无法读取鼠标位置"),
                i18n::tr("远程任务进行中移动鼠标不会让它停止；需要时请用托盘菜单的“暂停远程操控”。"));
}

Check judge_stop_key(std::string_view chord, const std::optional<std::string>& refusal) {
    const std::string name = i18n::tr("停止键");
    if (!refusal) return ok(name, fmt::format(fmt::runtime(i18n::tr("{}：在任何窗口按下即暂停远程操控")), chord));
    return warn(name, fmt::format(fmt::runtime(i18n::tr("不可用：{}")), i18n::tr(*refusal)),
                i18n::tr("请用窗口标题栏或托盘菜单中的开关暂停远程操控。"));
}

Check judge_operations_record(const std::optional<std::string>& path) {
    const std::string name = i18n::tr("本机操作记录");
    if (!path) return warn(name, i18n::tr("找不到主目录，不记录本机执行过的操作"));
    return ok(name, *path);
}

}  // namespace velto::doctor
