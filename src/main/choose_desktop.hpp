#pragma once
// The desktop this process drives, picked once at start.

#include <memory>
#include <optional>
#include <string>

#include "app/desktop_choice.hpp"
#include "platform/linux/session_kind.hpp"

namespace velto::app {

// The backend for a session, and why it cannot operate the desktop when it cannot.
struct ChosenDesktop {
    std::shared_ptr<const DesktopChoice> desktop;
    platform::SessionKind kind = platform::SessionKind::X11;
    platform::WayIn way_in = platform::WayIn::X11;
    // Through the session bus (GNOME, or the desktop portal elsewhere): which way input and capture
    // go, and why (the compositor's answer when it refused).
    std::optional<platform::GnomePath> gnome;
    // The tray tooltip's short name of that way; empty except through the session bus.
    std::string tray_label;
    // Input and capture wait for the user's consent in the desktop portal's dialog.
    bool asks_consent = false;
    // Set when every desktop action fails with it.
    std::optional<std::string> no_way_in;
};

// The backend of this session's desktop; the log says once which way it operates the desktop.
std::shared_ptr<const DesktopChoice> choose_desktop();
// The same, with the facts of the choice for the tray.
ChosenDesktop choose_desktop_at_start();

// The same choice for the session's facts already probed (the session bus is asked here), without a
// word in the log (the doctor's report says it).
ChosenDesktop choose_desktop(const platform::SessionFacts& facts);
// The same for every fact already probed.
ChosenDesktop choose_desktop(const platform::WayInFacts& facts);

}  // namespace velto::app
