#include "platform/linux/gnome/private_bus.hpp"

#include <fmt/format.h>

#include <utility>

#include "platform/linux/gio/error_sentence.hpp"
#include "platform/linux/glib/glib_wait.hpp"

namespace velto::platform::gnome {

namespace {

constexpr int call_timeout_ms = 5000;

}  // namespace

Sentence<glib::ObjectPtr<GDBusConnection>> open_private_session_bus() {
    GError* raw = nullptr;
    glib::CharPtr address(g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    glib::ErrorPtr error(raw);
    if (!address) return refuse(fmt::format("找不到桌面会话的消息总线（{}）", dbus_error_message(error.get())));
    raw = nullptr;
    glib::ObjectPtr<GDBusConnection> bus(g_dbus_connection_new_for_address_sync(
        address.get(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &raw));
    error.reset(raw);
    if (!bus) return refuse(fmt::format("无法连接桌面会话的消息总线（{}）", dbus_error_message(error.get())));
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    return bus;
}

std::string dbus_error_message(GError* error) {
    if (error == nullptr || error->message == nullptr) return "未知原因";
    // A service's own message is the same in every language; GLib's local ones follow the locale.
    if (!g_dbus_error_is_remote_error(error)) return gio::error_sentence(error);
    g_dbus_error_strip_remote_error(error);
    return error->message;
}

Sentence<PrivateBus> PrivateBus::open(std::string speaker) {
    auto bus = open_private_session_bus();
    if (!bus) return std::unexpected(bus.error());
    return PrivateBus(std::move(*bus), std::move(speaker));
}

PrivateBus::PrivateBus(glib::ObjectPtr<GDBusConnection> bus, std::string speaker)
    : context_(g_main_context_new()), bus_(std::move(bus)), speaker_(std::move(speaker)) {}

PrivateBus::PrivateBus(PrivateBus&& other) noexcept
    : context_(std::exchange(other.context_, nullptr)),
      bus_(std::move(other.bus_)),
      speaker_(std::move(other.speaker_)),
      subscriptions_(std::move(other.subscriptions_)) {}

PrivateBus::~PrivateBus() {
    if (bus_) {
        for (guint id : subscriptions_) g_dbus_connection_signal_unsubscribe(bus_.get(), id);
        g_dbus_connection_close_sync(bus_.get(), nullptr, nullptr);
        bus_.reset();
    }
    if (context_ == nullptr) return;
    // Callbacks already queued on the context are dropped with it.
    while (g_main_context_pending(context_)) g_main_context_iteration(context_, FALSE);
    g_main_context_unref(context_);
}

std::string PrivateBus::unique_name() const {
    const gchar* name = g_dbus_connection_get_unique_name(bus_.get());
    return name != nullptr ? name : "";
}

Sentence<glib::VariantPtr> PrivateBus::call(const char* destination, const std::string& path, const char* iface,
                                            const char* method, GVariant* parameters, GUnixFDList** out_fds) {
    auto reply = try_call(destination, path, iface, method, parameters, out_fds);
    if (!reply) return refuse(std::move(reply.error().sentence));
    return std::move(*reply);
}

std::expected<glib::VariantPtr, PrivateBus::Refusal> PrivateBus::try_call(const char* destination,
                                                                          const std::string& path, const char* iface,
                                                                          const char* method, GVariant* parameters,
                                                                          GUnixFDList** out_fds) {
    GError* raw = nullptr;
    GVariant* reply = nullptr;
    if (out_fds != nullptr)
        reply = g_dbus_connection_call_with_unix_fd_list_sync(bus_.get(), destination, path.c_str(), iface, method,
                                                              parameters, nullptr, G_DBUS_CALL_FLAGS_NONE,
                                                              call_timeout_ms, nullptr, out_fds, nullptr, &raw);
    else
        reply = g_dbus_connection_call_sync(bus_.get(), destination, path.c_str(), iface, method, parameters, nullptr,
                                            G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, &raw);
    glib::ErrorPtr error(raw);
    if (reply != nullptr) return glib::VariantPtr(reply);
    glib::CharPtr name(error ? g_dbus_error_get_remote_error(error.get()) : nullptr);
    return std::unexpected(
        Refusal{fmt::format("{}拒绝了请求 {}（{}）", speaker_, method, dbus_error_message(error.get())),
                name ? name.get() : ""});
}

void PrivateBus::post(const char* destination, const std::string& path, const char* iface, const char* method,
                      GVariant* parameters) {
    // Without a callback, the message goes out flagged as wanting no answer.
    g_dbus_connection_call(bus_.get(), destination, path.c_str(), iface, method, parameters, nullptr,
                           G_DBUS_CALL_FLAGS_NONE, call_timeout_ms, nullptr, nullptr, nullptr);
}

guint PrivateBus::subscribe(const char* sender, const char* iface, const char* member, const std::string& path,
                            GDBusSignalCallback callback, gpointer data) {
    // Signals are delivered on the context that is the thread's default at subscription time.
    g_main_context_push_thread_default(context_);
    const guint id = g_dbus_connection_signal_subscribe(bus_.get(), sender, iface, member, path.c_str(), nullptr,
                                                        G_DBUS_SIGNAL_FLAGS_NONE, callback, data, nullptr);
    g_main_context_pop_thread_default(context_);
    subscriptions_.push_back(id);
    return id;
}

void PrivateBus::unsubscribe(guint id) {
    g_dbus_connection_signal_unsubscribe(bus_.get(), id);
    std::erase(subscriptions_, id);
}

void PrivateBus::pump(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    glib::pump_context(context_, limit, done);
}

}  // namespace velto::platform::gnome
