#include "platform/linux/gtk/item_registration.hpp"

#include "base/log.hpp"

namespace velto::gtk {

namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";
constexpr const char* item_interface = "org.kde.StatusNotifierItem";

spdlog::logger& logger() {
    return log::get(log::target::tray);
}

// False when the call was cancelled: the registration is gone and self with it.
bool finish(GObject* source, GAsyncResult* result, glib::ErrorPtr& error) {
    GError* raw = nullptr;
    glib::VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
    error.reset(raw);
    return !(error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED));
}

}  // namespace

ItemRegistration::ItemRegistration(glib::ObjectPtr<GDBusConnection> bus, std::string item_path)
    : bus_(std::move(bus)), item_path_(std::move(item_path)) {
    watch();
}

ItemRegistration::~ItemRegistration() {
    g_cancellable_cancel(cancellable_.get());
    stop();
}

void ItemRegistration::library_connected(bool connected) {
    connected_ = connected;
    if (connected) stop();
}

void ItemRegistration::watch() {
    if (!bus_ || connected_ || tick_ != 0) return;
    tick_ = g_timeout_add_seconds(1, &ItemRegistration::on_tick, this);
}

void ItemRegistration::stop() {
    if (tick_ != 0) g_source_remove(tick_);
    tick_ = 0;
}

gboolean ItemRegistration::on_tick(gpointer data) {
    auto* self = static_cast<ItemRegistration*>(data);
    if (self->connected_) {
        self->tick_ = 0;
        return G_SOURCE_REMOVE;
    }
    if (self->asking_) return G_SOURCE_CONTINUE;
    // Through the bus daemon to ourselves: the item answers only once the library's connection has
    // exported it, and a watcher given the path before that would find nothing there.
    self->asking_ = true;
    g_dbus_connection_call(
        self->bus_.get(), g_dbus_connection_get_unique_name(self->bus_.get()), self->item_path_.c_str(),
        "org.freedesktop.DBus.Properties", "Get", g_variant_new("(ss)", item_interface, "Id"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, self->cancellable_.get(), &ItemRegistration::on_item_answer, self);
    return G_SOURCE_CONTINUE;
}

void ItemRegistration::on_item_answer(GObject* source, GAsyncResult* result, gpointer data) {
    glib::ErrorPtr error;
    if (!finish(source, result, error)) return;
    auto* self = static_cast<ItemRegistration*>(data);
    if (error || self->connected_) {
        self->asking_ = false;  // not exported yet, or the library got there: the next tick decides
        return;
    }
    g_dbus_connection_call(self->bus_.get(), watcher_name, watcher_path, watcher_name, "RegisterStatusNotifierItem",
                           g_variant_new("(s)", self->item_path_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                           5000, self->cancellable_.get(), &ItemRegistration::on_registered, self);
}

void ItemRegistration::on_registered(GObject* source, GAsyncResult* result, gpointer data) {
    glib::ErrorPtr error;
    if (!finish(source, result, error)) return;
    auto* self = static_cast<ItemRegistration*>(data);
    self->asking_ = false;
    if (error) {
        if (!self->warned_) logger().warn("无法向系统托盘登记托盘图标，稍后重试：{}", error->message);
        self->warned_ = true;
        return;
    }
    logger().info("托盘指示器未能自行登记（其会话总线连接晚于对托盘的监视），已代为登记");
    self->stop();
}

}  // namespace velto::gtk
