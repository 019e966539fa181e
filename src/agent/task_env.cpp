#include "agent/task_env.hpp"

#include <thread>

#include "shell/permissions.hpp"

namespace velto::computer_use {

Timing Timing::real() {
    return Timing{[] { return std::chrono::steady_clock::now(); },
                  [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

DesktopAccess DesktopAccess::local() {
    return DesktopAccess{[] { return permissions::platform::ensure_screen_capture_permission(); },
                         [] { return desktop::native::capture_display(std::nullopt); },
                         [](const desktop::Action& action) { return desktop::execute(action); }};
}

}  // namespace velto::computer_use
