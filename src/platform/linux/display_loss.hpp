#pragma once
// When the desktop goes away (the session ends, the X server or the compositor stops), GTK ends the
// process right after it says so. Before that happens the operation in flight is reported failed with
// a sentence that says why, and the log says what was lost. The process then ends, as GTK would:
// its window cannot come back on a display that is gone, and a new desktop session starts a new Hand.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "ops/in_flight.hpp"

namespace velto::platform::display_loss {

// Why the display server this process shows its window on can no longer be reached; nothing while it
// can (Wayland when WAYLAND_DISPLAY is set, else X11).
std::optional<std::string> probe();

// Whether a GDK message says the connection to the display is lost.
bool says_display_lost(std::string_view gdk_message);

// From now on a lost display connection is reported through the in-flight record (and the operations
// record, when there is one) before the process ends. Called once, after GTK is set up.
void watch(std::shared_ptr<ops::InFlight> in_flight, std::optional<std::filesystem::path> operations_record);

}  // namespace velto::platform::display_loss
