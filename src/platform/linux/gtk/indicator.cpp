#include "platform/linux/gtk/indicator.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>

#include "platform/linux/glib/glib_ptr.hpp"

namespace velto::gtk {

namespace {

using glib::ObjectPtr;

// The tooltip is the indicator's title, since StatusNotifier items have no tooltip call.
class IndicatorIcon final : public tray::TrayIcon {
public:
    IndicatorIcon(AppIndicator* indicator, ObjectPtr<GDBusConnection> session_bus)
        : session_bus_(std::move(session_bus)), indicator_(indicator) {}
    ~IndicatorIcon() override { app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE); }
    Result<void> set_tooltip(const std::string& text) override {
        app_indicator_set_title(indicator_.get(), text.c_str());
        app_indicator_set_icon_full(indicator_.get(), tray_icon_name, text.c_str());
        return {};
    }

private:
    ObjectPtr<GDBusConnection> session_bus_;
    ObjectPtr<AppIndicator> indicator_;
};

// The menu's entries carry their item; the handler lives as long as the menu.
struct MenuHandler {
    std::function<void(tray::MenuItem)> on_item;
};

ObjectPtr<GtkWidget> build_menu(std::function<void(tray::MenuItem)> on_item) {
    GtkWidget* menu = gtk_menu_new();
    auto* handler = new MenuHandler{std::move(on_item)};
    g_object_set_data_full(G_OBJECT(menu), "velto-menu-handler", handler,
                           [](gpointer data) { delete static_cast<MenuHandler*>(data); });
    auto add_item = [&](const char* label, tray::MenuItem item) {
        GtkWidget* widget = gtk_menu_item_new_with_label(label);
        g_object_set_data(G_OBJECT(widget), "velto-item", GINT_TO_POINTER(static_cast<int>(item) + 1));
        g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem* self, gpointer data) {
                             auto which = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(self), "velto-item")) - 1;
                             static_cast<MenuHandler*>(data)->on_item(static_cast<tray::MenuItem>(which));
                         }),
                         handler);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
    };
    add_item("打开", tray::MenuItem::Open);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    add_item("退出", tray::MenuItem::Quit);
    gtk_widget_show_all(menu);
    return ObjectPtr<GtkWidget>(GTK_WIDGET(g_object_ref_sink(menu)));
}

class IndicatorFactory final : public tray::TrayFactory {
public:
    IndicatorFactory(std::filesystem::path icon_dir, ObjectPtr<GtkWidget> menu)
        : icon_dir_(std::move(icon_dir)), menu_(std::move(menu)) {}

    Result<std::unique_ptr<tray::TrayIcon>> build(const std::string& tooltip) override {
        // The indicator library races its own bus connection against its watch of the
        // StatusNotifier watcher; when the watch wins, the item never registers. With the shared
        // session connection already open, its connection is ready first.
        ObjectPtr<GDBusConnection> session_bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
        AppIndicator* indicator = app_indicator_new_with_path(
            "velto-hand", tray_icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir_.c_str());
        if (indicator == nullptr) return fail("无法创建托盘指示器");
        auto icon = std::make_unique<IndicatorIcon>(indicator, std::move(session_bus));
        app_indicator_set_menu(indicator, GTK_MENU(menu_.get()));
        menu_.reset();  // the indicator holds its own reference now
        (void)icon->set_tooltip(tooltip);
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
        return std::unique_ptr<tray::TrayIcon>(std::move(icon));
    }

private:
    std::filesystem::path icon_dir_;
    ObjectPtr<GtkWidget> menu_;
};

}  // namespace

std::unique_ptr<tray::TrayFactory> make_indicator_factory(std::filesystem::path icon_dir,
                                                          std::function<void(tray::MenuItem)> on_item) {
    return std::make_unique<IndicatorFactory>(std::move(icon_dir), build_menu(std::move(on_item)));
}

}  // namespace velto::gtk
