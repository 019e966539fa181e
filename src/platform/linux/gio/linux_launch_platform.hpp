#pragma once
// The launcher's facilities on a Linux desktop: desktop entries, the session's windows (EWMH on X11,
// foreign-toplevel on a wlroots compositor, none on GNOME), GIO and the search path.

#include "launch/launch_platform.hpp"

namespace velto::platform {

// Where the running windows come from; a desktop that lists none still launches through GIO. GNOME
// lists none either, and says so in the log.
enum class WindowSource { X11, Wlroots, Gnome, Unlisted };

class LinuxLaunchPlatform final : public app_launch::LaunchPlatform {
public:
    explicit LinuxLaunchPlatform(WindowSource windows = WindowSource::X11) : windows_(windows) {}

    std::vector<app_launch::AppEntry> installed_entries() override;
    std::vector<app_launch::RunningWindow> list_windows() override;
    bool activate_window(const app_launch::RunningWindow& window) override;
    bool launch_entry(const app_launch::AppEntry& entry) override;
    std::optional<std::filesystem::path> find_program(std::string_view name) override;
    bool launch_program(const std::filesystem::path& program) override;

private:
    WindowSource windows_;
};

}  // namespace velto::platform
