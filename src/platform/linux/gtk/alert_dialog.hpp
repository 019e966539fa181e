#pragma once
// The modal alert on GTK: a warning dialog with the single button "好".

#include <string_view>

namespace velto::gtk {

// Logs "title：message" at warn, then shows the dialog and waits until the user closes it. From a
// thread other than the one running the GTK loop, the dialog is handed to that loop and this call waits.
void show_alert(std::string_view title, std::string_view message);

}  // namespace velto::gtk
