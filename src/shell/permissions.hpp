#pragma once
// Whether this session lets us synthesise input and read the screen. On Linux both need a
// working X11 display; a Wayland session without one gets a sentence that says what to do.

#include <optional>
#include <string>

#include "base/error.hpp"

namespace velto::permissions {

// Only logs: nothing is asked up front, each check runs right before the first action that needs it.
void maybe_request_permissions();

// The parts of the environment that tell what kind of graphical session this is.
struct SessionEnv {
    std::optional<std::string> wayland_display;  // WAYLAND_DISPLAY
    std::optional<std::string> session_type;     // XDG_SESSION_TYPE
    static SessionEnv from_process();
};
bool is_wayland_session(const SessionEnv& env);

// The sentences shown when a check fails; reason is the display layer's own text.
std::string input_refusal(const SessionEnv& env, const std::string& reason);
std::string capture_refusal(const SessionEnv& env, const std::string& reason);

namespace platform {
// The display opens and offers XTEST.
Sentence<void> ensure_input_permission();
// The display opens and a pixel of the screen can be read.
Sentence<void> ensure_screen_capture_permission();
}  // namespace platform

}  // namespace velto::permissions
