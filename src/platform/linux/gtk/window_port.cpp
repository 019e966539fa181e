#include "platform/linux/gtk/window_port.hpp"

namespace velto::gtk {

// A hidden window comes back through the tray icon; with no panel to show the icon, the window is
// minimised instead so that the task bar can still bring it back.
void WindowPort::hide() {
    if (tray_host_ && !tray_host_->host_available())
        window_.minimize_instead_of_hiding();
    else
        window_.hide();
}

}  // namespace velto::gtk
