#pragma once
// Which keysyms the compositor's virtual keyboard can type with the current layout. The compositor
// looks a keysym up in the layout's keys (lowest keycode, then lowest level first) and presses Shift
// or AltGr for levels two and three; a keysym it does not find, or finds only at a higher level, is
// dropped or typed wrong without a word, so such characters must go another way.

#include <memory>
#include <optional>
#include <string_view>

#include "desktop/keys.hpp"

namespace velto::platform::gnome {

class LayoutKeys {
public:
    // From the keymap a Wayland keyboard hands over (XKB text format); nullopt when it does not compile.
    static std::optional<LayoutKeys> from_keymap_text(std::string_view keymap, unsigned layout = 0);

    LayoutKeys(LayoutKeys&&) noexcept;
    LayoutKeys& operator=(LayoutKeys&&) noexcept;
    ~LayoutKeys();

    bool typeable(desktop::keys::Keysym keysym) const;
    // The keysym that types the character with this layout: its legacy keysym or its Unicode one,
    // whichever the layout has; nullopt when neither can be typed.
    std::optional<desktop::keys::Keysym> key_for(char32_t c) const;

private:
    struct State;
    explicit LayoutKeys(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velto::platform::gnome
