#include "platform/linux/wayland/kept_keyboard.hpp"

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/wayland/connection.hpp"
#include "virtual-keyboard-unstable-v1-client.h"

namespace velto::platform::wayland {

namespace {

// The compositor a connection made now would reach.
std::string compositor_address() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return std::string(runtime != nullptr ? runtime : "") + "/" + display_name();
}

struct KeptKeyboard {
    std::string address;
    Connection connection;
    zwp_virtual_keyboard_v1* keyboard = nullptr;

    KeptKeyboard(std::string a, Connection c) : address(std::move(a)), connection(std::move(c)) {}
    KeptKeyboard(const KeptKeyboard&) = delete;
    KeptKeyboard& operator=(const KeptKeyboard&) = delete;
    ~KeptKeyboard() {
        if (keyboard != nullptr) zwp_virtual_keyboard_v1_destroy(keyboard);
        (void)connection.flush();
    }
};

std::mutex kept_mutex;
std::optional<KeptKeyboard> kept;

}  // namespace

void keep_seat_keyboard() {
    std::lock_guard lock(kept_mutex);
    const std::string address = compositor_address();
    // The round trip also reads what the compositor said meanwhile, so nothing piles up unread.
    if (kept && kept->address == address && kept->connection.roundtrip()) return;
    kept.reset();
    auto connection = Connection::open();
    if (!connection || connection->seat() == nullptr || connection->virtual_keyboard_manager() == nullptr) return;
    kept.emplace(address, std::move(*connection));
    kept->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
        kept->connection.virtual_keyboard_manager(), kept->connection.seat());
    if (kept->keyboard == nullptr || !kept->connection.roundtrip()) kept.reset();
}

}  // namespace velto::platform::wayland
