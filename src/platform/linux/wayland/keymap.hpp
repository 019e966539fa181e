#pragma once
// The keymap a virtual keyboard uploads: one keysym per keycode, the named keys and printable ASCII
// always there, and spare keycodes lent to the other characters of a text. A character is typed by
// tapping its own keycode, so what arrives never depends on levels or the user's own layout.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/keys.hpp"

namespace velto::platform::wayland {

using Keysym = desktop::keys::Keysym;

class KeymapPlan {
public:
    // XKB keycodes; the key a virtual keyboard sends is the keycode less 8.
    static constexpr std::uint32_t first_keycode = 9;
    static constexpr std::uint32_t last_keycode = 255;

    // The modifiers, the named keys of the key table and printable ASCII.
    KeymapPlan();

    std::optional<std::uint32_t> keycode_of(Keysym keysym) const;
    // How many keycodes are still free to lend.
    std::size_t spare() const;
    // Lends a free keycode to the keysym; false when none is free.
    bool lend(Keysym keysym);
    // Takes back every lent keycode that `keep` does not name.
    void take_back(std::span<const Keysym> keep = {});
    // How many keycodes are lent now.
    std::size_t lent() const;

    // The whole keymap in the XKB text format, as the virtual-keyboard protocol takes it.
    std::string text() const;

    // Whether a keymap the compositor announced (its own rendering of one it compiled) gives every
    // keycode of this plan its keysym: keys sent now are read as this plan means them.
    bool carried_by(std::string_view announced) const;

private:
    struct Slot {
        Keysym keysym = 0;
        bool lent = false;
    };
    std::vector<std::optional<Slot>> slots_;  // index = keycode - first_keycode
};

}  // namespace velto::platform::wayland
