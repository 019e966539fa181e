#include "platform/linux/gtk/start_at_login_item.hpp"

#include <unistd.h>

#include <array>
#include <string>

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "state/autostart.hpp"

namespace velto::gtk {

namespace {

spdlog::logger& logger() {
    return log::get(log::target::tray);
}

// The program that is running, so that a build outside the usual folders starts itself too.
std::string own_program() {
    std::array<char, 4096> buf{};
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) return "velto-hand";
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

// Shows the file's state without calling the handler again.
void show_state(GtkCheckMenuItem* item, gpointer handler) {
    g_signal_handlers_block_by_func(item, handler, nullptr);
    gtk_check_menu_item_set_active(item, autostart::enabled());
    g_signal_handlers_unblock_by_func(item, handler, nullptr);
}

void on_toggled(GtkCheckMenuItem* item, gpointer) {
    bool wanted = gtk_check_menu_item_get_active(item);
    if (auto changed = autostart::set(wanted, own_program()); !changed)
        logger().warn("无法更改登录时启动：{}", changed.error().chain());
    else
        logger().info("{}", wanted ? "已设为登录时启动" : "已取消登录时启动");
    show_state(item, reinterpret_cast<gpointer>(on_toggled));
}

}  // namespace

void append_start_at_login_item(GtkMenuShell* menu) {
    GtkWidget* item = gtk_check_menu_item_new_with_label(i18n::tr(start_at_login_label));
    g_signal_connect(item, "toggled", G_CALLBACK(on_toggled), nullptr);
    show_state(GTK_CHECK_MENU_ITEM(item), reinterpret_cast<gpointer>(on_toggled));
    gtk_menu_shell_append(menu, item);
}

}  // namespace velto::gtk
