#pragma once
// What kind of graphical session this is, and the sentences that tell the user what to do when
// the desktop refuses input or capture.

#include <optional>
#include <string>

namespace velto::desktop {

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

}  // namespace velto::desktop
