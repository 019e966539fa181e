#pragma once
// The running client, composed: settles the single-instance question, builds the window, the tray
// menu and the worker, and hands the main thread to the platform's main loop for the rest of the process.

#include <string>

#include "base/error.hpp"
#include "state/session.hpp"

namespace velto::app {

// Returns for a second instance (after asking the first to show itself) or when the window cannot be
// created; an error when the claim, the display or the icon cannot be had. Otherwise never returns.
Result<void> run(std::string hub_url, session::Session session, std::string device_name);

}  // namespace velto::app
