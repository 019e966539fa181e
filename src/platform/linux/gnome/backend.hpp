#pragma once
// The desktop backend of a GNOME session on Wayland: the compositor's remote-desktop session with
// its linked screen-cast session (one per desktop session), frames over PipeWire, monitors from the
// display configuration and GIO for addresses.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "desktop/backend.hpp"
#include "launch/app_match.hpp"
#include "platform/linux/gnome/route.hpp"

namespace velto::platform::gnome {

class Backend final : public desktop::Backend {
public:
    // On a portal route, the portal's session is opened at the first need and kept until the process
    // ends (or the portal ends it), so that the user confirms once.
    explicit Backend(Route route = Route::Direct);
    ~Backend() override;
    std::unique_ptr<desktop::Session> open_session() override;
    Sentence<void> open_uri(std::string_view uri) override;

    struct Portal;

private:
    std::shared_ptr<Portal> portal_;
};

// How the compositor's own interfaces answer: whether the remote-desktop, screen-cast and
// display-configuration interfaces are there, and whether a remote-desktop session is allowed.
struct DirectProbe {
    DirectAnswer answer = DirectAnswer::Missing;
    std::string reason;  // the user's sentence when not usable
};
DirectProbe probe_direct();

// What decides the route on this desktop: the setting, the compositor's answer and, when it may be
// used, the portal's.
RouteFacts probe_route();

// Whether the compositor's own interfaces can be used; the user's sentence otherwise.
Sentence<void> remote_desktop_available();

// One line for the doctor and the log: which way input and capture go on this desktop, and why.
std::string path_summary();

// The windows on screen: this desktop lists none to other programs, so the launcher matches installed
// applications only. Says so in the log the first time it is asked.
std::vector<app_launch::RunningWindow> list_windows();

}  // namespace velto::platform::gnome
