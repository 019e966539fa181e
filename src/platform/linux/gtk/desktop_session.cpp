#include "platform/linux/gtk/desktop_session.hpp"

#include <gtk/gtk.h>

#include "platform/linux/gio/default_uri_handler.hpp"

namespace velto::gtk {

bool init_display() {
    return gtk_init_check(nullptr, nullptr);
}

void run_main_loop() {
    gtk_main();
}

Result<void> open_in_browser(const std::string& url) {
    auto launched = platform::gio::launch_default_handler(url);
    if (!launched && launched.error().message().empty()) return fail("无法打开链接");
    return launched;
}

}  // namespace velto::gtk
