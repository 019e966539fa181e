#pragma once
// The keymap the seat announces to its clients: a keyboard object of this connection's own on the
// seat. A wlroots compositor tells every client's keyboard the keymap of whichever keyboard last
// typed or changed modifiers (and again when that keyboard uploads another), so the last one heard is
// what the focused window reads keys with.

#include <cstddef>
#include <string>

#include "platform/linux/wayland/connection.hpp"

struct wl_keyboard;

namespace velto::platform::wayland {

class AnnouncedKeymap {
public:
    // Listens from the first watch() on. The connection must outlive it.
    explicit AnnouncedKeymap(Connection& connection);
    AnnouncedKeymap(const AnnouncedKeymap&) = delete;
    AnnouncedKeymap& operator=(const AnnouncedKeymap&) = delete;
    ~AnnouncedKeymap();

    // Asks for the seat's keyboard events, once; false while the seat has no keyboard to ask about.
    // The compositor answers at once with the keymap the seat has now (seen after a round trip).
    bool watch();

    // How many keymaps have been heard, and the text of the last one (empty when it was "no keymap"
    // or could not be read).
    std::size_t heard() const { return heard_; }
    const std::string& last() const { return last_; }

private:
    static void on_keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size);

    Connection& connection_;
    wl_keyboard* keyboard_ = nullptr;
    std::size_t heard_ = 0;
    std::string last_;
};

}  // namespace velto::platform::wayland
