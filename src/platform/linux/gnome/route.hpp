#pragma once
// Which way this process operates a desktop through the session bus: on GNOME the compositor's own
// remote-desktop interfaces, which need no confirmation, or the desktop portal; on another Wayland
// desktop the desktop portal alone. The portal's consent dialog is answered once per start, or once
// for good where the portal keeps a consent. Pure: the answers of the session bus come in as facts.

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
    Portal,         // the portal, the way in of a desktop other than GNOME
    None,           // no way in
};

// Whether the route goes through the desktop portal.
bool through_portal(Route route);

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

// Whether the portal keeps the user's consent across starts (its RemoteDesktop version).
bool keeps_consent(const RouteFacts& facts);

// Why there is no way in (Route::None), one sentence; empty for the other routes.
std::string route_failure(const RouteFacts& facts);

// The route of a Wayland desktop other than GNOME: the portal when it offers everything needed.
Route decide_portal_route(const RouteFacts& facts);

// What the portal lacks, in general words ("桌面门户没有提供远程桌面服务"); empty when it lacks nothing.
std::string portal_gap_words(const PortalOffer& offer);

// The line for the doctor and the log: which way and why.
std::string route_summary(Route route, const RouteFacts& facts);

// The short label the tray tooltip carries; empty when there is no way in. `keeps` says the portal
// keeps the consent across starts.
std::string route_label(Route route, bool keeps = false);

}  // namespace velto::platform::gnome
