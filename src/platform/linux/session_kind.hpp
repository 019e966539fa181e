#pragma once
// What kind of desktop session this process runs in, and so which way in operates it: X11, a
// wlroots compositor (virtual input and screen copy), GNOME on Wayland (Mutter's own interfaces, or
// the desktop portal), another Wayland desktop through the desktop portal (KDE Plasma and the rest),
// or a Wayland desktop that offers no way in. On Wayland, X11 through XWayland is never chosen: its
// input reaches only X11 windows and its root window cannot be read.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/doctor.hpp"
#include "platform/linux/gnome/route.hpp"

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

// The kind by the environment and the Wayland globals alone: which desktops the session bus is asked about.
SessionKind decide_session(const SessionFacts& facts);

// The way in, over every probed fact: the wlroots protocols when present; Mutter's interfaces on
// GNOME when they answer; otherwise the desktop portal whenever it offers remote desktop (keyboard and
// pointer) and screen cast (monitors); otherwise none.
enum class WayIn { X11, Wlroots, Mutter, Portal, None };
struct WayInFacts {
    SessionFacts session;
    // What the session bus answered: Mutter's interfaces (asked on GNOME) and the desktop portal.
    gnome::RouteFacts bus;
};
WayIn decide_way_in(const WayInFacts& facts);
// The bus route that goes with it (gnome::Route::None off the bus).
gnome::Route bus_route(const WayInFacts& facts);

// Why a Wayland desktop cannot be operated: one sentence naming in general words what it lacks. On
// GNOME, `bus_failure` is what the compositor's interfaces and the portal answered; elsewhere what the
// portal lacks (empty: the portal was not asked).
std::string no_way_in_sentence(const SessionFacts& facts, std::string_view bus_failure = {});
// The same from every probed fact.
std::string no_way_in_sentence(const WayInFacts& facts);

// The environment of this process; the compositor's globals are asked for only on Wayland.
SessionFacts probe_session();

// Through the session bus (GNOME, or the desktop portal elsewhere): whether there is a way in, and
// the line that says which way input and capture go, and why.
struct GnomePath {
    std::optional<std::string> failure;  // none: there is a way in
    std::string summary;
};

// The `velto-hand doctor` line about the session of a Wayland desktop.
doctor::Check judge_wayland_session(const SessionFacts& facts, const std::optional<GnomePath>& gnome = std::nullopt);

}  // namespace velto::platform
