#include "platform/linux/gtk/connecting_cover.hpp"

#include <string_view>

#include "base/i18n.hpp"

namespace velto::gtk {

namespace {

// The colours and sizes of the window's own pages (frontend/offline_page.cpp).
constexpr const char* style =
    ".velto-cover{background:#f5f6f8;}"
    ".velto-card{background:#ffffff;border-radius:12px;padding:32px;box-shadow:0 2px 12px rgba(0,0,0,.08);}"
    ".velto-title{font-size:22px;font-weight:bold;color:#1d2129;}"
    ".velto-address{font-family:monospace;font-size:13px;color:#4e5969;}";

void add_class(GtkWidget* widget, const char* name) {
    gtk_style_context_add_class(gtk_widget_get_style_context(widget), name);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer cover) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    // The empty page the engine shows in place of an address it refuses is not the page: ours follows.
    const char* uri = webkit_web_view_get_uri(view);
    if (uri != nullptr && std::string_view(uri) == "about:blank") return;
    gtk_widget_hide(GTK_WIDGET(cover));
}

}  // namespace

ConnectingCover::ConnectingCover(GtkOverlay* overlay, const std::string& address) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, style, -1, nullptr);

    cover_ = gtk_event_box_new();  // takes the clicks while the page is not there
    add_class(cover_, "velto-cover");
    GtkWidget* card = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    add_class(card, "velto-card");
    gtk_widget_set_halign(card, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(card, GTK_ALIGN_START);
    gtk_widget_set_margin_top(card, 96);
    gtk_widget_set_size_request(card, 560, -1);
    GtkWidget* title = gtk_label_new(i18n::tr("正在连接 Hub…"));
    add_class(title, "velto-title");
    gtk_label_set_xalign(GTK_LABEL(title), 0);
    address_ = gtk_label_new(address.c_str());
    add_class(address_, "velto-address");
    gtk_label_set_xalign(GTK_LABEL(address_), 0);
    gtk_label_set_selectable(GTK_LABEL(address_), FALSE);
    gtk_box_pack_start(GTK_BOX(card), title, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(card), address_, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(cover_), card);
    for (GtkWidget* widget : {cover_, card, title, address_})
        gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    gtk_overlay_add_overlay(overlay, cover_);
    gtk_widget_show_all(cover_);
    gtk_widget_set_no_show_all(cover_, TRUE);  // the window's show_all leaves it as it is
}

void ConnectingCover::watch(WebKitWebView* view, const std::string& address) {
    gtk_label_set_text(GTK_LABEL(address_), address.c_str());
    gtk_widget_show(cover_);
    g_signal_connect_object(view, "load-changed", G_CALLBACK(on_load_changed), cover_, GConnectFlags(0));
}

}  // namespace velto::gtk
