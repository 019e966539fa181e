#pragma once
// What the window shows from its first frame until the page has loaded: "正在连接 Hub…" in the style
// of our own pages, drawn by the toolkit at once, over the web view, whose engine takes a second or
// more to start and paint.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace velto::gtk {

class ConnectingCover {
public:
    // Puts the cover over the overlay's main child; `address` is the Hub shown under the title.
    ConnectingCover(GtkOverlay* overlay, const std::string& address);
    ConnectingCover(const ConnectingCover&) = delete;
    ConnectingCover& operator=(const ConnectingCover&) = delete;

    // Shown again, with this address, over the view until it has loaded a page.
    void watch(WebKitWebView* view, const std::string& address);

private:
    GtkWidget* cover_ = nullptr;  // owned by the overlay
    GtkWidget* address_ = nullptr;
};

}  // namespace velto::gtk
