#pragma once
// Starting at login, per user and by choice: the user's own XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/velto-hand.desktop. Its presence (and not being hidden or disabled)
// is the state; nothing else keeps it.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "state/paths.hpp"

namespace velto::autostart {

// <per-user configuration location>/autostart/velto-hand.desktop.
Result<paths::Path> entry_path();

// The entry that starts the program at `program` (an absolute path; quoted as desktop entries ask
// when it holds anything but plain path characters).
std::string entry_text(std::string_view program);

// Whether an entry's text starts the program at login: a [Desktop Entry] group that is neither
// Hidden=true nor X-GNOME-Autostart-enabled=false (what desktops' startup settings write to turn
// an entry off).
bool starts_at_login(std::string_view text);

// Read back from the file: false when it is missing or unreadable.
bool enabled();
// On: writes the entry for `program`; off: removes the file (a missing one is fine).
Result<void> set(bool on, std::string_view program);

}  // namespace velto::autostart
