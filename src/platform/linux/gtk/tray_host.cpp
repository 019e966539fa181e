#include "platform/linux/gtk/tray_host.hpp"

#include <gio/gio.h>

#include <algorithm>

#include "base/log.hpp"
#include "platform/linux/glib/glib_ptr.hpp"

namespace velto::gtk {

namespace {

constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";
constexpr const char* watcher_path = "/StatusNotifierWatcher";

spdlog::logger& logger() {
    return log::get(log::target::tray);
}

}  // namespace

// A session bus that cannot be reached at start (a login whose bus comes up after its autostart
// entries) is asked for again, less often each time, up to once a minute.
constexpr guint first_retry_s = 2;
constexpr guint last_retry_s = 60;

struct TrayHost::State {
    glib::ObjectPtr<GDBusConnection> bus;
    glib::ObjectPtr<GCancellable> cancellable{g_cancellable_new()};
    guint watch = 0;
    guint host_signal = 0;
    guint retry = 0;
    guint retry_s = first_retry_s;
    bool bus_missing_said = false;
    bool present = false;
    bool registered = false;
    bool settled = false;  // the first answer about the host is in
    std::function<void()> appeared;

    // Said once, at the first answer, so that the log tells why closing minimises.
    void settle() {
        if (settled) return;
        settled = true;
        if (!(present && registered))
            logger().warn(
                "会话总线上没有系统托盘宿主（StatusNotifier），托盘图标无法显示：关闭窗口时将最小化而不是隐藏");
    }

    void ask_registered() {
        g_dbus_connection_call(bus.get(), watcher_name, watcher_path, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"),
                               G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, cancellable.get(),
                               &State::on_registered_reply, this);
    }

    static void on_registered_reply(GObject* source, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        glib::VariantPtr reply(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw));
        glib::ErrorPtr error(raw);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // we are gone
        auto* self = static_cast<State*>(data);
        if (reply) {
            GVariant* boxed = nullptr;
            g_variant_get(reply.get(), "(v)", &boxed);
            glib::VariantPtr value(boxed);
            self->registered = self->registered || (g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) &&
                                                    g_variant_get_boolean(value.get()));
        }
        self->settle();
    }

    static void on_appeared(GDBusConnection*, const gchar*, const gchar*, gpointer data) {
        auto* self = static_cast<State*>(data);
        self->present = true;
        self->ask_registered();
        if (self->appeared) self->appeared();
    }

    static void on_vanished(GDBusConnection*, const gchar*, gpointer data) {
        auto* self = static_cast<State*>(data);
        self->present = false;
        self->registered = false;
        self->settle();
    }

    static void on_host_registered(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                                   gpointer data) {
        static_cast<State*>(data)->registered = true;
    }

    // With the bus: follow the watcher and the hosts registering with it.
    void start_watching(glib::ObjectPtr<GDBusConnection> connection) {
        bus = std::move(connection);
        host_signal = g_dbus_connection_signal_subscribe(
            bus.get(), nullptr, watcher_name, "StatusNotifierHostRegistered", watcher_path, nullptr,
            G_DBUS_SIGNAL_FLAGS_NONE, &State::on_host_registered, this, nullptr);
        watch = g_bus_watch_name_on_connection(bus.get(), watcher_name, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                               &State::on_appeared, &State::on_vanished, this, nullptr);
    }

    // Without it: said once, with the cause; until it answers there is no host.
    void bus_missing(const GError* error) {
        if (!bus_missing_said)
            logger().warn("无法连接会话消息总线，托盘图标不会出现：{}", error != nullptr ? error->message : "");
        bus_missing_said = true;
        settle();
        retry = g_timeout_add_seconds(retry_s, &State::on_retry, this);
        retry_s = std::min(retry_s * 2, last_retry_s);
    }

    static gboolean on_retry(gpointer data) {
        auto* self = static_cast<State*>(data);
        self->retry = 0;
        g_bus_get(G_BUS_TYPE_SESSION, self->cancellable.get(), &State::on_bus, self);
        return G_SOURCE_REMOVE;
    }

    static void on_bus(GObject*, GAsyncResult* result, gpointer data) {
        GError* raw = nullptr;
        glib::ObjectPtr<GDBusConnection> connection(g_bus_get_finish(result, &raw));
        glib::ErrorPtr error(raw);
        if (error && g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) return;  // we are gone
        auto* self = static_cast<State*>(data);
        if (!connection) {
            self->bus_missing(error.get());
            return;
        }
        logger().info("已连接会话消息总线");
        self->start_watching(std::move(connection));
    }
};

std::shared_ptr<TrayHost> TrayHost::watch() {
    auto state = std::make_unique<State>();
    // Waits for a bus that is slow to answer; one that is not there is asked for again later.
    GError* raw = nullptr;
    glib::ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    glib::ErrorPtr error(raw);
    if (bus)
        state->start_watching(std::move(bus));
    else
        state->bus_missing(error.get());
    return std::shared_ptr<TrayHost>(new TrayHost(std::move(state)));
}

TrayHost::TrayHost(std::unique_ptr<State> state) : state_(std::move(state)) {}

TrayHost::~TrayHost() {
    g_cancellable_cancel(state_->cancellable.get());
    if (state_->retry != 0) g_source_remove(state_->retry);
    if (state_->watch != 0) g_bus_unwatch_name(state_->watch);
    if (state_->host_signal != 0) g_dbus_connection_signal_unsubscribe(state_->bus.get(), state_->host_signal);
}

bool TrayHost::watcher_present() const {
    return state_->present;
}

bool TrayHost::host_available() const {
    return state_->present && state_->registered;
}

void TrayHost::on_watcher(std::function<void()> appeared) {
    state_->appeared = std::move(appeared);
    if (state_->appeared && state_->present) state_->appeared();
}

}  // namespace velto::gtk
