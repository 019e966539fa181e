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

namespace velto::platform::gnome {

class Backend final : public desktop::Backend {
public:
    std::unique_ptr<desktop::Session> open_session() override;
    Sentence<void> open_uri(std::string_view uri) override;
};

// Whether the compositor's remote-desktop, screen-cast and display-configuration interfaces answer
// on the session bus; the user's sentence otherwise.
Sentence<void> remote_desktop_available();

// One line for the doctor and the tray tooltip: which way input and capture go on this desktop, and why.
std::string path_summary();
// The same line for an answer of remote_desktop_available() already at hand.
std::string path_summary(const Sentence<void>& available);

// The windows on screen: this desktop lists none to other programs, so the launcher matches installed
// applications only. Says so in the log the first time it is asked.
std::vector<app_launch::RunningWindow> list_windows();

}  // namespace velto::platform::gnome
