#pragma once
// Gives several keycodes new keysyms in one change of the keymap. Every change makes each window
// re-read the keymap (and a window manager re-grab its keys), which costs a busy desktop a good deal
// more than the change itself: one change for a whole batch of lent keycodes instead of one per keycode
// (the spare keycodes of a layout are scattered, so the core request, which takes one run of
// neighbouring keycodes, would need one change for nearly each).

#include <array>
#include <cstdint>
#include <span>
#include <utility>

struct _XDisplay;

namespace velto::platform::x11 {

struct KeyChange {
    std::uint8_t code = 0;
    std::array<unsigned long, 2> syms{};  // levels 1 and 2 of group 1 (NoSymbol twice: empty)
};

// Sends the changes; the keys between them keep exactly what they have.
void change_keys(_XDisplay* display, std::span<const KeyChange> changes);

}  // namespace velto::platform::x11
