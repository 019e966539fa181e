#include "platform/linux/gtk/desktop_session.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "platform/linux/glib/glib_ptr.hpp"

namespace velto::gtk {

bool init_display() {
    return gtk_init_check(nullptr, nullptr);
}

void run_main_loop() {
    gtk_main();
}

Result<void> open_in_browser(const std::string& url) {
    GError* raw = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &raw)) {
        glib::ErrorPtr error(raw);
        return fail(error ? error->message : "无法打开链接");
    }
    return {};
}

}  // namespace velto::gtk
