#include "platform/linux/gtk/window_port.hpp"

namespace velto::gtk {

// A hidden window comes back through the tray icon; with no panel to show the icon, the window is
// minimised instead so that the task bar can still bring it back.
void WindowPort::hide() {
    if (can_hide())
        window_.hide();
    else
        window_.minimize_instead_of_hiding();
}

void WindowPort::step_aside(std::function<void()> clear) {
    window_.step_aside(can_hide(), std::move(clear));
}

bool WindowPort::can_hide() const {
    return !tray_host_ || tray_host_->host_available();
}

}  // namespace velto::gtk
