#pragma once
// What kind of desktop session this process runs in, and so which backend can operate it: X11, a
// wlroots compositor (virtual input and screen copy), GNOME on Wayland, or a Wayland desktop that
// offers no way in. On Wayland, X11 through XWayland is never chosen: its input reaches only X11
// windows and its root window cannot be read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/doctor.hpp"

namespace velto::platform {

enum class SessionKind { X11, Wlroots, GnomeWayland, WaylandWithoutWayIn };

// What decides the kind: the environment, and on Wayland the compositor's globals.
struct SessionFacts {
    std::optional<std::string> wayland_display;  // WAYLAND_DISPLAY
    std::optional<std::string> display;          // DISPLAY
    std::optional<std::string> session_type;     // XDG_SESSION_TYPE
    std::optional<std::string> current_desktop;  // XDG_CURRENT_DESKTOP
    // The interfaces the compositor announced; none when it was not asked or did not answer.
    std::optional<std::vector<std::string>> wayland_globals;
    std::string wayland_failure;  // why no compositor answered
};

// A Wayland session: WAYLAND_DISPLAY is set, or the session says it is one.
bool is_wayland(const SessionFacts& facts);

// The wlroots interfaces the backend needs that the compositor does not offer (all of them when it
// did not answer).
std::vector<std::string_view> missing_wlroots_globals(const SessionFacts& facts);

SessionKind decide_session(const SessionFacts& facts);

// Why a Wayland desktop of that kind cannot be operated: one sentence naming what it lacks. On GNOME,
// what the compositor's interfaces answered, when they were asked.
std::string no_way_in_sentence(const SessionFacts& facts, std::string_view gnome_failure = {});

// The environment of this process; the compositor's globals are asked for only on Wayland.
SessionFacts probe_session();

// On GNOME: whether there is a way in (the compositor's remote-desktop interfaces or the desktop
// portal), and the line that says which way input and capture go, and why.
struct GnomePath {
    std::optional<std::string> failure;  // none: there is a way in
    std::string summary;
};

// The `velto-hand doctor` line about the session of a Wayland desktop.
doctor::Check judge_wayland_session(const SessionFacts& facts, const std::optional<GnomePath>& gnome = std::nullopt);

}  // namespace velto::platform
