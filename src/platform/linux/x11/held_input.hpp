#pragma once
// Keys and buttons the X server's XTest device still holds down with nobody of ours pressing them: what
// an instance killed mid-click or mid-combination left behind. The server keeps that state after its
// client is gone, and a later press of a key or button that is already down is dropped, so the next
// click would arrive as a lone release. XInput keeps the XTest device's own state apart from the
// keyboard's and mouse's of the person at the computer: only the XTest device's is let go.

#include <span>
#include <vector>

#include "base/error.hpp"
#include "platform/linux/x11/display.hpp"

namespace velto::platform::x11 {

// One input device as XInput lists it, with what it holds down.
struct InputDevice {
    enum class Use { MasterPointer, MasterKeyboard, SlavePointer, SlaveKeyboard, Floating };
    int id = 0;
    Use use = Use::Floating;
    int attachment = 0;  // a slave's master; a master's paired master
    bool xtest = false;  // the server's XTest device of its master
    std::vector<unsigned> buttons_down;
    std::vector<unsigned> keys_down;
};

struct HeldInput {
    std::vector<unsigned> buttons;
    std::vector<unsigned> keys;
    bool empty() const { return buttons.empty() && keys.empty(); }
    bool operator==(const HeldInput&) const = default;
};

// What the XTest devices our synthetic input goes through hold: those attached to the master pointer our
// connection drives (`client_pointer`) and to its paired keyboard. Other masters' devices and every
// device that is not an XTest device are left out.
HeldInput held_by_xtest(std::span<const InputDevice> devices, int client_pointer);

// Releases what the XTest devices of this connection's master hold (see held_by_xtest) and waits until
// the server has handled it; what was released. Nothing where the server lacks XInput 2.
Sentence<HeldInput> release_held_by_xtest(Connection& connection);

}  // namespace velto::platform::x11
