#pragma once
// The tray application on GTK: settles the single-instance question, builds the window, the tray
// menu and the worker, and hands the main thread to the GLib main loop for the rest of the process.

#include <string>

#include "base/error.hpp"
#include "state/session.hpp"

namespace velto::tray {

// Returns for a second instance (after asking the first to show itself) or when the window cannot be
// created; an error when the claim, the icon or the menu cannot be prepared. Otherwise never returns.
Result<void> run(std::string hub_url, session::Session session);

}  // namespace velto::tray
