#pragma once
// Which way this process operates a GNOME desktop: the compositor's own remote-desktop interfaces,
// which need no confirmation, or the desktop portal, whose consent dialog the user answers once per
// start. Pure: the answers of the session bus come in as facts.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/gnome/portal_consent.hpp"

namespace velto::platform::gnome {

// The environment variable that forces the portal ("portal"); anything else leaves the choice to the desktop.
inline constexpr std::string_view remote_setting_variable = "VELTO_GNOME_REMOTE";

enum class Route {
    Direct,         // the compositor's interfaces
    PortalRefused,  // the portal, because the compositor refused its own interfaces
    PortalAsked,    // the portal, because the setting asks for it
    None,           // no way in
};

// How the compositor's own interfaces answered.
enum class DirectAnswer {
    Usable,
    Refused,  // a session was refused as not allowed for this caller
    Missing,  // the interfaces are not on the bus
    Failed,   // they are there but did not work (no monitors, an error other than a refusal)
};

struct RouteFacts {
    std::optional<std::string> setting;  // VELTO_GNOME_REMOTE
    DirectAnswer direct = DirectAnswer::Missing;
    std::string direct_reason;  // the compositor's answer when not usable
    // The portal's interface versions; 0 when it does not offer the interface.
    std::uint32_t portal_remote_desktop = 0;
    std::uint32_t portal_screen_cast = 0;
    // What its remote desktop can drive and its screen cast can record; none when not answered.
    std::optional<std::uint32_t> portal_device_types;
    std::optional<std::uint32_t> portal_source_types;
};

// The portal's part of the facts.
PortalOffer portal_offer(const RouteFacts& facts);

// Whether the setting asks for the portal.
bool setting_asks_for_portal(const std::optional<std::string>& setting);

Route decide_route(const RouteFacts& facts);

// Why there is no way in (Route::None), one sentence; empty for the other routes.
std::string route_failure(const RouteFacts& facts);

// The line for the doctor and the log: which way and why.
std::string route_summary(Route route, const RouteFacts& facts);

// The short label the tray tooltip carries on GNOME; empty when there is no way in.
std::string route_label(Route route);

}  // namespace velto::platform::gnome
