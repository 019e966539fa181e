#pragma once
// The desktop facilities the launcher decides over; the Linux desktop provides one implementation.

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "launch/app_match.hpp"

namespace velto::app_launch {

class LaunchPlatform {
public:
    virtual ~LaunchPlatform() = default;

    // The installed applications, in the order their folders are searched.
    virtual std::vector<AppEntry> installed_entries() = 0;
    // The windows on screen; a listing that fails is empty.
    virtual std::vector<RunningWindow> list_windows() = 0;
    // Brings the window to the front; false when the request could not be made.
    virtual bool activate_window(const RunningWindow& window) = 0;
    // Starts an installed application without waiting for it; false when it could not be started.
    virtual bool launch_entry(const AppEntry& entry) = 0;
    // The executable a bare program name stands for, if any.
    virtual std::optional<std::filesystem::path> find_program(std::string_view name) = 0;
    // Starts the program without arguments and without waiting for it; false when it could not be started.
    virtual bool launch_program(const std::filesystem::path& program) = 0;
};

}  // namespace velto::app_launch
