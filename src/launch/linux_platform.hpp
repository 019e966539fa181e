#pragma once
// The launcher's facilities on a Linux desktop: desktop entries, EWMH windows, GIO and the search path.

#include "launch/launch_platform.hpp"

namespace velto::app_launch {

class LinuxLaunchPlatform final : public LaunchPlatform {
public:
    std::vector<AppEntry> installed_entries() override;
    std::vector<RunningWindow> list_windows() override;
    bool activate_window(const RunningWindow& window) override;
    bool launch_entry(const AppEntry& entry) override;
    std::optional<std::filesystem::path> find_program(std::string_view name) override;
    bool launch_program(const std::filesystem::path& program) override;
};

}  // namespace velto::app_launch
