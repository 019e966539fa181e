#include "platform/linux/gio/linux_launch_platform.hpp"

#include "base/log.hpp"
#include "base/process.hpp"
#include "platform/linux/gio/desktop_entries.hpp"
#include "platform/linux/gio/gio_launch.hpp"
#include "platform/linux/gnome/backend.hpp"
#include "platform/linux/wayland/toplevels.hpp"
#include "platform/linux/x11/ewmh_windows.hpp"

namespace velto::platform {

using app_launch::AppEntry;
using app_launch::RunningWindow;

namespace {

spdlog::logger& logger() {
    return log::get(log::target::app_launch);
}

}  // namespace

std::vector<AppEntry> LinuxLaunchPlatform::installed_entries() {
    return discover_desktop_entries();
}

std::vector<RunningWindow> LinuxLaunchPlatform::list_windows() {
    switch (windows_) {
        case WindowSource::X11: {
            auto windows = list_x11_windows();
            if (!windows) {
                logger().warn("无法读取屏幕上的窗口");
                return {};
            }
            return std::move(*windows);
        }
        case WindowSource::Wlroots: {
            auto windows = wayland::list_toplevels();
            if (!windows) {
                logger().warn("无法读取屏幕上的窗口：{}", windows.error());
                return {};
            }
            return std::move(*windows);
        }
        case WindowSource::Gnome:
            return gnome::list_windows();
        case WindowSource::Unlisted:
            break;
    }
    return {};
}

bool LinuxLaunchPlatform::activate_window(const RunningWindow& window) {
    switch (windows_) {
        case WindowSource::X11:
            return activate_x11_window(window.id);
        case WindowSource::Wlroots:
            return wayland::activate_toplevel(window);
        case WindowSource::Gnome:
        case WindowSource::Unlisted:
            break;
    }
    return false;
}

bool LinuxLaunchPlatform::launch_entry(const AppEntry& entry) {
    auto started = launch_desktop_entry(entry.path);
    if (!started) logger().warn("{}", started.error().chain());
    return started.has_value();
}

std::optional<std::filesystem::path> LinuxLaunchPlatform::find_program(std::string_view name) {
    return platform::find_program(name);
}

bool LinuxLaunchPlatform::launch_program(const std::filesystem::path& program) {
    auto started = process::spawn_detached(program, {});
    if (!started) logger().warn("{}", started.error().chain());
    return started.has_value();
}

}  // namespace velto::platform
