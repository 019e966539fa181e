#pragma once
// The window's own title bar (client-side, drawn by GTK): the Hand's state, the remote-control
// switch, and a menu with "退出", so that the person at the computer is in control without a tray.

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace velto::gtk {

struct HeaderHandlers {
    std::function<void(bool enabled)> on_switch;  // the person moved the switch
    std::function<void()> on_quit;
};

class HeaderBar {
public:
    // Builds the bar and makes it the window's title bar; it lives as long as the window.
    explicit HeaderBar(GtkWindow* window);
    HeaderBar(const HeaderBar&) = delete;
    HeaderBar& operator=(const HeaderBar&) = delete;
    ~HeaderBar();

    void set_handlers(HeaderHandlers handlers);
    // The state line and the switch's position; moving the switch here reports nothing.
    void show(const std::string& status, bool enabled);
    // While remote input may reach the window, its controls take no keyboard focus: only a person's
    // pointer reaches them.
    void set_keyboard_reachable(bool reachable);

    struct State;

private:
    State* state_;  // owned by the bar's widget, freed with it
};

}  // namespace velto::gtk
