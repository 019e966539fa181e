#include "platform/linux/gnome/remote_session.hpp"

#include <fmt/format.h>

#include <thread>

namespace velto::platform::gnome {

namespace {

// How long applications get to bind a keyboard and pointer that are new to the seat.
constexpr auto seat_settle = std::chrono::milliseconds(200);
constexpr auto seat_limit = std::chrono::seconds(2);

}  // namespace

Sentence<void> settle_new_devices(RemoteSession& session, std::optional<SeatWatch>& seat) {
    if (seat && seat->wait_complete(std::chrono::milliseconds(0)) && !seat->saw_missing()) return {};
    if (auto down = session.key(desktop::keys::shift_l, true); !down) return down;
    if (auto up = session.key(desktop::keys::shift_l, false); !up) return up;
    if (auto nudge = session.move_by(1, 0); !nudge) return nudge;
    if (auto back = session.move_by(-1, 0); !back) return back;
    if (seat) seat->wait_complete(seat_limit);
    std::this_thread::sleep_for(seat_settle);
    return {};
}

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
    g_dbus_error_strip_remote_error(error);
    return error->message;
}

}  // namespace velto::platform::gnome
