#pragma once
// The GTK session of the process: the display, the main loop, and the user's browser.

#include <string>

#include "base/error.hpp"

namespace velto::gtk {

// Opens the display; false when there is none.
bool init_display();

// Hands the calling thread to the GTK main loop until the process ends.
void run_main_loop();

// Opens the URL in the user's default browser.
Result<void> open_in_browser(const std::string& url);

}  // namespace velto::gtk
