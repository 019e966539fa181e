#include "platform/linux/doctor_probes.hpp"

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include "base/i18n.hpp"
#include "platform/linux/glib/glib_ptr.hpp"
#include "state/paths.hpp"

namespace velto::platform::probes {

namespace {

constexpr int call_timeout_ms = 2000;
constexpr const char* watcher_name = "org.kde.StatusNotifierWatcher";

void ask_tray_host(GDBusConnection* bus, SessionBus& out) {
    glib::ErrorPtr error;
    GError* raw = nullptr;
    glib::VariantPtr reply(g_dbus_connection_call_sync(
        bus, watcher_name, "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", watcher_name, "IsStatusNotifierHostRegistered"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, call_timeout_ms, nullptr, &raw));
    error.reset(raw);
    if (!reply) {
        out.tray = doctor::TrayHost::NoWatcher;
        if (error && !g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) &&
            !g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER))
            out.tray_reason = error->message;
        return;
    }
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    glib::VariantPtr value(boxed);
    bool registered =
        value && g_variant_is_of_type(value.get(), G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value.get());
    out.tray = registered ? doctor::TrayHost::Registered : doctor::TrayHost::NotRegistered;
}

}  // namespace

SessionBus probe_session_bus() {
    SessionBus out;
    out.address = paths::env_text("DBUS_SESSION_BUS_ADDRESS");
    if (!out.address || out.address->empty()) return out;
    GError* raw = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    glib::ObjectPtr<GDBusConnection> bus(
        g_dbus_connection_new_for_address_sync(out.address->c_str(), flags, nullptr, nullptr, &raw));
    glib::ErrorPtr error(raw);
    if (!bus) {
        out.failure = error ? error->message : i18n::tr("未知错误");
        return out;
    }
    ask_tray_host(bus.get(), out);
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    return out;
}

WebkitVersion webkit_version() {
    return {webkit_get_major_version(), webkit_get_minor_version(), webkit_get_micro_version()};
}

}  // namespace velto::platform::probes
