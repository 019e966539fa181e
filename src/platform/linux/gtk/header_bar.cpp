#include "platform/linux/gtk/header_bar.hpp"

#include "base/i18n.hpp"

namespace velto::gtk {

struct HeaderBar::State {
    GtkWidget* bar = nullptr;
    GtkWidget* toggle = nullptr;
    GtkWidget* menu_button = nullptr;
    GtkWidget* menu = nullptr;
    gulong toggle_handler = 0;
    HeaderHandlers handlers;
};

namespace {

void on_toggle(GObject* widget, GParamSpec*, gpointer data) {
    auto* state = static_cast<HeaderBar::State*>(data);
    if (state->handlers.on_switch) state->handlers.on_switch(gtk_switch_get_active(GTK_SWITCH(widget)));
}

void on_quit(GtkMenuItem*, gpointer data) {
    auto* state = static_cast<HeaderBar::State*>(data);
    if (state->handlers.on_quit) state->handlers.on_quit();
}

GtkWidget* switch_with_label(HeaderBar::State* state) {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(i18n::tr("远程操控")), FALSE, FALSE, 0);
    state->toggle = gtk_switch_new();
    gtk_switch_set_active(GTK_SWITCH(state->toggle), TRUE);
    gtk_widget_set_valign(state->toggle, GTK_ALIGN_CENTER);
    gtk_widget_set_tooltip_text(state->toggle, i18n::tr("关闭即暂停远程操控：正在执行的操作会停下，新的操作不再执行"));
    state->toggle_handler = g_signal_connect(state->toggle, "notify::active", G_CALLBACK(on_toggle), state);
    gtk_box_pack_start(GTK_BOX(box), state->toggle, FALSE, FALSE, 0);
    return box;
}

GtkWidget* menu_button(HeaderBar::State* state) {
    state->menu = gtk_menu_new();
    GtkWidget* quit = gtk_menu_item_new_with_label(i18n::tr("退出"));
    g_signal_connect(quit, "activate", G_CALLBACK(on_quit), state);
    gtk_menu_shell_append(GTK_MENU_SHELL(state->menu), quit);
    gtk_widget_show_all(state->menu);
    state->menu_button = gtk_menu_button_new();
    gtk_button_set_image(GTK_BUTTON(state->menu_button),
                         gtk_image_new_from_icon_name("open-menu-symbolic", GTK_ICON_SIZE_BUTTON));
    gtk_widget_set_tooltip_text(state->menu_button, i18n::tr("菜单"));
    gtk_menu_button_set_popup(GTK_MENU_BUTTON(state->menu_button), state->menu);
    return state->menu_button;
}

}  // namespace

HeaderBar::HeaderBar(GtkWindow* window) : state_(new State()) {
    state_->bar = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(state_->bar), TRUE);
    gtk_header_bar_set_title(GTK_HEADER_BAR(state_->bar), "Velto");
    gtk_header_bar_set_has_subtitle(GTK_HEADER_BAR(state_->bar), TRUE);
    gtk_header_bar_pack_end(GTK_HEADER_BAR(state_->bar), menu_button(state_));
    gtk_header_bar_pack_end(GTK_HEADER_BAR(state_->bar), switch_with_label(state_));
    g_object_set_data_full(G_OBJECT(state_->bar), "velto-header-state", state_,
                           [](gpointer data) { delete static_cast<State*>(data); });
    gtk_window_set_titlebar(window, state_->bar);
    gtk_widget_show_all(state_->bar);
}

HeaderBar::~HeaderBar() = default;

void HeaderBar::set_handlers(HeaderHandlers handlers) {
    state_->handlers = std::move(handlers);
}

void HeaderBar::show(const std::string& status, bool enabled) {
    gtk_header_bar_set_subtitle(GTK_HEADER_BAR(state_->bar), status.c_str());
    g_signal_handler_block(state_->toggle, state_->toggle_handler);
    gtk_switch_set_active(GTK_SWITCH(state_->toggle), enabled);
    g_signal_handler_unblock(state_->toggle, state_->toggle_handler);
}

void HeaderBar::set_keyboard_reachable(bool reachable) {
    for (GtkWidget* widget : {state_->toggle, state_->menu_button}) gtk_widget_set_can_focus(widget, reachable);
}

}  // namespace velto::gtk
