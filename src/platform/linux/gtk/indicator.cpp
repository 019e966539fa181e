#include "platform/linux/gtk/indicator.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <optional>
#include <string>

#include "base/i18n.hpp"
#include "base/log.hpp"
#include "platform/linux/glib/glib_ptr.hpp"
#include "platform/linux/gtk/item_registration.hpp"
#include "platform/linux/gtk/start_at_login_item.hpp"

namespace velto::gtk {

namespace {

using glib::ObjectPtr;

constexpr const char* indicator_id = "velto-hand";
// Where the library exports the item: its fixed prefix and the id with '-' as '_'.
constexpr const char* indicator_item_path = "/org/ayatana/NotificationItem/velto_hand";

spdlog::logger& logger() {
    return log::get(log::target::tray);
}

// The tooltip is the indicator's title, since StatusNotifier items have no tooltip call.
class IndicatorIcon final : public tray::TrayIcon {
public:
    IndicatorIcon(std::filesystem::path icon_dir, ObjectPtr<GtkWidget> menu, ObjectPtr<GtkWidget> switch_item,
                  std::shared_ptr<TrayHost> host, std::string tooltip)
        : icon_dir_(std::move(icon_dir)),
          menu_(std::move(menu)),
          switch_item_(std::move(switch_item)),
          host_(std::move(host)),
          tooltip_(std::move(tooltip)) {
        host_->on_watcher([this] { create(); });
    }
    ~IndicatorIcon() override {
        host_->on_watcher(nullptr);
        if (indicator_) {
            g_signal_handlers_disconnect_by_data(indicator_.get(), this);
            app_indicator_set_status(indicator_.get(), APP_INDICATOR_STATUS_PASSIVE);
        }
    }
    Result<void> set_tooltip(const std::string& text) override {
        tooltip_ = text;
        if (indicator_) apply_tooltip();
        return {};
    }
    // The menu is exported with its entries' labels as they change.
    void set_switch_label(std::string_view label) override {
        gtk_menu_item_set_label(GTK_MENU_ITEM(switch_item_.get()), std::string(label).c_str());
    }
    void set_in_use(bool in_use) override {
        if (in_use_ == in_use) return;
        in_use_ = in_use;
        if (indicator_) apply_tooltip();
    }

private:
    void apply_tooltip() {
        app_indicator_set_title(indicator_.get(), tooltip_.c_str());
        app_indicator_set_icon_full(indicator_.get(), in_use_ ? tray_icon_in_use_name : tray_icon_name,
                                    tooltip_.c_str());
    }

    // Once, when a watcher is on the bus; on its later appearances, see that it knows the item.
    void create() {
        if (indicator_) {
            if (registration_) registration_->watch();
            return;
        }
        // Should the watcher go away later, the library's own fallback icon looks our folder up in the
        // default icon theme's search path with a loop that only stops inside the list when it finds
        // it; with the folder already there it never reads past the end.
        append_to_icon_search_path();
        // The indicator library races its own bus connection against its watch of the StatusNotifier
        // watcher; when the watch wins, the item never registers (see ItemRegistration). With the
        // shared session connection already open, its connection is usually ready first.
        GError* raw = nullptr;
        session_bus_.reset(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
        glib::ErrorPtr error(raw);
        // The library then fails its own connection too, and the tray never shows: say why.
        if (!session_bus_) logger().warn("无法连接会话消息总线，托盘图标不会出现：{}", error->message);
        AppIndicator* indicator = app_indicator_new_with_path(
            indicator_id, tray_icon_name, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_dir_.c_str());
        if (indicator == nullptr) {
            logger().error("无法创建托盘指示器");
            return;
        }
        indicator_.reset(indicator);
        if (session_bus_) {
            registration_.emplace(ObjectPtr<GDBusConnection>(G_DBUS_CONNECTION(g_object_ref(session_bus_.get()))),
                                  indicator_item_path);
            g_signal_connect(indicator, "connection-changed",
                             G_CALLBACK(+[](AppIndicator*, gboolean connected, gpointer self) {
                                 static_cast<IndicatorIcon*>(self)->registration_->library_connected(connected);
                             }),
                             this);
        }
        app_indicator_set_menu(indicator, GTK_MENU(menu_.get()));
        menu_.reset();  // the indicator holds its own reference now
        apply_tooltip();
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    }

    void append_to_icon_search_path() {
        GtkIconTheme* theme = gtk_icon_theme_get_default();
        gchar** raw = nullptr;
        gint count = 0;
        gtk_icon_theme_get_search_path(theme, &raw, &count);
        glib::StrvPtr paths(raw);
        for (gint i = 0; i < count; ++i)
            if (icon_dir_ == paths.get()[i]) return;
        gtk_icon_theme_append_search_path(theme, icon_dir_.c_str());
    }

    std::filesystem::path icon_dir_;
    ObjectPtr<GtkWidget> menu_;
    ObjectPtr<GtkWidget> switch_item_;
    std::shared_ptr<TrayHost> host_;
    std::string tooltip_;
    bool in_use_ = false;
    ObjectPtr<GDBusConnection> session_bus_;
    std::optional<ItemRegistration> registration_;
    ObjectPtr<AppIndicator> indicator_;
};

// The menu's entries carry their item; the handler lives as long as the menu.
struct MenuHandler {
    std::function<void(tray::MenuItem)> on_item;
};

struct Menu {
    ObjectPtr<GtkWidget> menu;
    ObjectPtr<GtkWidget> switch_item;  // its label follows the switch
};

Menu build_menu(std::function<void(tray::MenuItem)> on_item) {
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
        return widget;
    };
    add_item(i18n::tr("打开"), tray::MenuItem::Open);
    GtkWidget* switch_item = add_item(std::string(tray::switch_label(true)).c_str(), tray::MenuItem::PauseSwitch);
    append_start_at_login_item(GTK_MENU_SHELL(menu));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    add_item(i18n::tr("退出"), tray::MenuItem::Quit);
    gtk_widget_show_all(menu);
    return Menu{ObjectPtr<GtkWidget>(GTK_WIDGET(g_object_ref_sink(menu))),
                ObjectPtr<GtkWidget>(GTK_WIDGET(g_object_ref(switch_item)))};
}

class IndicatorFactory final : public tray::TrayFactory {
public:
    IndicatorFactory(std::filesystem::path icon_dir, std::shared_ptr<TrayHost> host, Menu menu)
        : icon_dir_(std::move(icon_dir)), host_(std::move(host)), menu_(std::move(menu)) {}

    Result<std::unique_ptr<tray::TrayIcon>> build(const std::string& tooltip) override {
        if (!menu_.menu) return fail("托盘菜单已创建");
        return std::unique_ptr<tray::TrayIcon>(std::make_unique<IndicatorIcon>(
            icon_dir_, std::move(menu_.menu), std::move(menu_.switch_item), host_, tooltip));
    }

private:
    std::filesystem::path icon_dir_;
    std::shared_ptr<TrayHost> host_;
    Menu menu_;
};

}  // namespace

std::unique_ptr<tray::TrayFactory> make_indicator_factory(std::filesystem::path icon_dir,
                                                          std::shared_ptr<TrayHost> host,
                                                          std::function<void(tray::MenuItem)> on_item) {
    return std::make_unique<IndicatorFactory>(std::move(icon_dir), std::move(host), build_menu(std::move(on_item)));
}

}  // namespace velto::gtk
