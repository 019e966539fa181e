#pragma once
// The desktop backend of a GNOME session on Wayland: the compositor's remote-desktop session with
// its linked screen-cast session (one per desktop session), frames over PipeWire, monitors from the
// display configuration and GIO for addresses.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "desktop/backend.hpp"
#include "launch/app_match.hpp"
#include "platform/linux/gnome/route.hpp"

namespace velto::platform::gnome {

// How a portal route is served.
struct PortalSetup {
    // The RemoteDesktop portal's version: from 2 on it keeps the user's consent across starts, and its
    // token is kept in the data folder.
    std::uint32_t remote_desktop_version = 0;
    // On GNOME the compositor's display configuration gives the monitors; elsewhere the Wayland
    // outputs do, and the user's sentences name the portal alone.
    bool on_gnome = true;
};

// How long the compositor's session outlives the operation that used it. Starting one and waiting
// for its first frame costs most of a lone screenshot, and the operations of one sync follow each
// other within a second or two (an upload between them); the next sync comes ten seconds later. Five
// seconds serve one sync's operations and end the screen cast well before the next: an idle Hand
// records nothing. GNOME shows its screen-sharing mark in the top bar for as long as it runs.
inline constexpr std::chrono::milliseconds session_grace{5000};

class Backend final : public desktop::Backend {
public:
    // On a portal route, the portal's session is opened at the first need and kept until the process
    // ends (or the portal ends it), so that the user confirms once. On the compositor's own route, a
    // session is kept for `keep_for` after each use and then ended; the backend's end ends it too.
    explicit Backend(Route route = Route::Direct, PortalSetup portal = {},
                     std::chrono::milliseconds keep_for = session_grace);
    ~Backend() override;
    std::unique_ptr<desktop::Session> open_session() override;
    Sentence<void> open_uri(std::string_view uri) override;

    struct Portal;
    struct Keeper;

private:
    std::shared_ptr<Portal> portal_;
    std::shared_ptr<Keeper> keeper_;
};

// How the compositor's own interfaces answer: whether the remote-desktop, screen-cast and
// display-configuration interfaces are there, and whether a remote-desktop session is allowed.
struct DirectProbe {
    DirectAnswer answer = DirectAnswer::Missing;
    std::string reason;  // the user's sentence when not usable
};
DirectProbe probe_direct();

// The kept consent's token in its private file in the data folder (state/portal_consent_token); a
// file that cannot be written is logged and costs the next start a dialog, nothing more.
TokenStore kept_consent_file();

// What decides the route on this desktop: the setting, the compositor's answer and, when it may be
// used, the portal's.
RouteFacts probe_route();

// What decides the route on a Wayland desktop other than GNOME: the portal's offer alone.
RouteFacts probe_portal_route();

// Whether the compositor's own interfaces can be used; the user's sentence otherwise.
Sentence<void> remote_desktop_available();

// One line for the doctor and the log: which way input and capture go on this desktop, and why.
std::string path_summary();

// The windows on screen: this desktop lists none to other programs, so the launcher matches installed
// applications only. Says so in the log the first time it is asked.
std::vector<app_launch::RunningWindow> list_windows();

}  // namespace velto::platform::gnome
