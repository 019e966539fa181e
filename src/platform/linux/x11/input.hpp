#pragma once
// Synthetic keyboard and pointer input through XTest on a connection it borrows.
// Characters that the keyboard cannot type are put on spare keycodes lent by the process's KeyLender.

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/error.hpp"
#include "desktop/backend.hpp"
#include "desktop/keys.hpp"
#include "platform/linux/x11/display.hpp"

namespace velto::platform::x11 {

using Keysym = desktop::keys::Keysym;

// Pointer buttons as X numbers them.
enum class Button : unsigned { Left = 1, Middle = 2, Right = 3 };

class Input {
public:
    // Fails with a displayable reason when the display lacks XTEST. The connection must outlive the input.
    static Sentence<Input> open(Connection& connection);

    Input(Input&&) noexcept;
    Input& operator=(Input&&) noexcept;
    // Releases every key and button still held (latest first); lent keycodes stay with the lender.
    ~Input();

    // Absolute position in root-window coordinates.
    Sentence<void> move_pointer(std::int32_t x, std::int32_t y);
    // Press then release.
    Sentence<void> click(Button button);
    Sentence<void> click(desktop::MouseButton button);
    // Wheel notches as button clicks 4/5 (up/down) and 6/7 (left/right).
    Sentence<void> scroll(std::int32_t down, std::int32_t right);

    // Holds a key down (a modifier of a combination) until release_key or the end of the input.
    Sentence<void> press_key(Keysym keysym);
    Sentence<void> release_key(Keysym keysym);
    // Presses and releases the key that produces the keysym, adding Shift when its level needs it.
    Sentence<void> tap(Keysym keysym);
    // Types every character in order.
    Sentence<void> type_text(std::u32string_view text, const desktop::Interrupt& interrupt);

private:
    struct State;
    explicit Input(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velto::platform::x11
