#pragma once
// Carries out one validated action on this desktop and says what happened.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/error.hpp"
#include "desktop/action.hpp"
#include "desktop/backend.hpp"
#include "desktop/screen.hpp"
#include "launch/launch_platform.hpp"

namespace velto::desktop {

// A sentence for the user, or a screenshot.
using ExecResult = std::variant<std::string, ScreenshotPng>;

// What an action may use of this machine: its desktop and its application launcher.
struct Host {
    Backend& backend;
    app_launch::LaunchPlatform& launcher;
    // How a wait action passes its time; empty: a real sleep. A caller that keeps its own clock passes its
    // sleeper so a long run of waits can be bounded and tested without waiting.
    std::function<void(std::chrono::milliseconds)> sleep = {};
    // Asked before an action starts, between typed characters and throughout a wait: its sentence ends
    // the action there and is the action's result. Empty: nothing interrupts.
    Interrupt interrupt = {};
};

// How often a wait asks the interrupt: "at once" for a person, cheap for the machine.
inline constexpr std::chrono::milliseconds interrupt_poll{50};

// Passes `total` through `sleep` (a real sleep when empty) in slices, asking the interrupt before
// each; the interrupt's sentence when it fired, nothing when the time passed.
std::optional<std::string> pass_time(std::chrono::milliseconds total, const Interrupt& interrupt,
                                     const std::function<void(std::chrono::milliseconds)>& sleep);

// Blocks until the action is done. An action that needs the desktop opens one session for itself.
// Input actions check the input access first and send nothing when it is refused; a screenshot
// checks that the screen can be read.
Sentence<ExecResult> execute(const Action& action, const Host& host);
// The same on a session already open (a computer-use task keeps one for all its steps).
Sentence<ExecResult> execute_in(Session& session, const Action& action, const Host& host);

}  // namespace velto::desktop
