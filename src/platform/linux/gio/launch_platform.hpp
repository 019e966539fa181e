#pragma once
// The launcher's facilities on a Linux desktop: desktop entries, EWMH windows, GIO and the search path.

#include "launch/launch_platform.hpp"

namespace velto::platform {

class LinuxLaunchPlatform final : public app_launch::LaunchPlatform {
public:
    std::vector<app_launch::AppEntry> installed_entries() override;
    std::vector<app_launch::RunningWindow> list_windows() override;
    bool activate_window(const app_launch::RunningWindow& window) override;
    bool launch_entry(const app_launch::AppEntry& entry) override;
    std::optional<std::filesystem::path> find_program(std::string_view name) override;
    bool launch_program(const std::filesystem::path& program) override;
};

}  // namespace velto::platform
