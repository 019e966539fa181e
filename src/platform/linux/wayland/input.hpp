#pragma once
// Synthetic input through a wlroots compositor's virtual pointer and virtual keyboard, on a
// connection it borrows. The keyboard uploads its own keymap and waits for it to settle before the
// first key; characters it lacks are lent spare keycodes for the time of the input. Keys go out only
// once the seat announces that keymap, and typing ends in failure when it no longer does.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "desktop/backend.hpp"
#include "platform/linux/wayland/connection.hpp"

namespace velto::platform::wayland {

using Keysym = desktop::keys::Keysym;

class Input {
public:
    // Fails with a sentence when the compositor offers no virtual pointer or keyboard, or no seat.
    // The connection must outlive the input.
    static Sentence<Input> open(Connection& connection);

    Input(Input&&) noexcept;
    Input& operator=(Input&&) noexcept;
    // Releases every key and button still held (latest first) and waits for the compositor to take it.
    ~Input();

    // Absolute position in the global coordinates of the monitors given (the whole layout).
    Sentence<void> move_pointer(desktop::Point to, std::span<const desktop::Monitor> layout);
    Sentence<void> press_button(desktop::MouseButton button);
    Sentence<void> release_button(desktop::MouseButton button);
    // Press then release.
    Sentence<void> click(desktop::MouseButton button);
    // Wheel steps: positive scrolls down or right.
    Sentence<void> scroll(std::int32_t down, std::int32_t right);

    // Holds a key down (a modifier of a combination) until release_key or the end of the input.
    Sentence<void> press_key(Keysym keysym);
    Sentence<void> release_key(Keysym keysym);
    // Presses and releases the key that produces the keysym.
    Sentence<void> tap(Keysym keysym);
    // Types every character in order, asking `interrupt` before each one.
    Sentence<void> type_text(std::u32string_view text, const desktop::Interrupt& interrupt);

    // How many keymaps this input has uploaded (for tests that count the settling pauses).
    std::size_t keymaps_uploaded() const;

private:
    struct State;
    explicit Input(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velto::platform::wayland
