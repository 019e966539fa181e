#pragma once
// Synthetic keyboard and pointer input through XTest on a connection of its own.
// Characters that the keyboard cannot type are put on spare keycodes for the time of the action.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/error.hpp"

namespace velto::platform::x11 {

// An X keysym (Xlib's KeySym), spelled out to keep Xlib's macros out of this header.
using Keysym = unsigned long;

namespace keys {
// The keysym that types one character: Latin-1 is its own keysym, the rest use the Unicode range.
Keysym for_char(char32_t c);
// The keysym of a key name: one character types that character; else a named key ("enter", "f5", ...).
std::optional<Keysym> for_key_name(std::string_view name);
// The left-hand key of a canonical modifier ("alt", "ctrl", "meta", "shift").
std::optional<Keysym> for_modifier(std::string_view name);
}  // namespace keys

// Pointer buttons as X numbers them.
enum class Button : unsigned { Left = 1, Middle = 2, Right = 3 };

class InputConnection {
public:
    // Fails with a displayable reason when the display does not open or lacks XTEST.
    static Sentence<InputConnection> open();

    InputConnection(InputConnection&&) noexcept;
    InputConnection& operator=(InputConnection&&) noexcept;
    // Releases every key and button still held (latest first) and restores borrowed keycodes.
    ~InputConnection();

    // Absolute position in root-window coordinates.
    Sentence<void> move_pointer(std::int32_t x, std::int32_t y);
    // Press then release.
    Sentence<void> click(Button button);

    // Holds a key down (a modifier of a combination) until release_key or the end of the connection.
    Sentence<void> press_key(Keysym keysym);
    Sentence<void> release_key(Keysym keysym);
    // Presses and releases the key that produces the keysym, adding Shift when its level needs it.
    Sentence<void> tap(Keysym keysym);
    // Types every character in order.
    Sentence<void> type_text(std::u32string_view text);

private:
    struct State;
    explicit InputConnection(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velto::platform::x11
