#pragma once
// What a computer-use task needs from the outside world, as replaceable functions: a monotonic
// clock and a sleeper (so limits and pauses are testable without waiting minutes), and the desktop
// (screen access check, pixel capture, action execution).

#include <chrono>
#include <functional>

#include "base/error.hpp"
#include "desktop/action.hpp"
#include "desktop/executor.hpp"
#include "desktop/native.hpp"

namespace velto::computer_use {

struct Timing {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;

    // The steady clock and a real sleep.
    static Timing real();
};

struct DesktopAccess {
    // Whether the screen may be read; the sentence that says what to do otherwise.
    std::function<Sentence<void>()> check_screen_capture;
    // The main display's pixels and where it sits among the pointer's coordinates.
    std::function<Sentence<desktop::ScreenCapture>()> capture_main_display;
    std::function<Sentence<desktop::ExecResult>(const desktop::Action&)> execute;

    // This machine's display and input.
    static DesktopAccess local();
};

struct TaskEnvironment {
    Timing timing = Timing::real();
    DesktopAccess desktop = DesktopAccess::local();
};

}  // namespace velto::computer_use
