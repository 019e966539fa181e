#pragma once
// Carries out one validated action on this desktop and says what happened.

#include <chrono>
#include <functional>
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
};

// Blocks until the action is done. An action that needs the desktop opens one session for itself.
// Input actions check the input access first and send nothing when it is refused; a screenshot
// checks that the screen can be read.
Sentence<ExecResult> execute(const Action& action, const Host& host);
// The same on a session already open (a computer-use task keeps one for all its steps).
Sentence<ExecResult> execute_in(Session& session, const Action& action, const Host& host);

}  // namespace velto::desktop
