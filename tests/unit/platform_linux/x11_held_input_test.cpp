// Which keys and buttons a session lets go of at its start: those the XTest devices of its own master
// hold, never a person's device's, nor another master's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/linux/x11/held_input.hpp"

using namespace velto::platform::x11;
using Use = InputDevice::Use;

namespace {

InputDevice device(int id, Use use, int attachment, bool xtest, std::vector<unsigned> buttons = {},
                   std::vector<unsigned> keys = {}) {
    InputDevice d;
    d.id = id;
    d.use = use;
    d.attachment = attachment;
    d.xtest = xtest;
    d.buttons_down = std::move(buttons);
    d.keys_down = std::move(keys);
    return d;
}

// The core pair (2, 3) with its XTest devices (4, 5) and a person's mouse and keyboard (6, 7); a second
// pair (8, 9) from a multi-pointer setup with its own XTest devices (10, 11); a floating tablet (12).
std::vector<InputDevice> two_seats(std::vector<unsigned> xtest_buttons, std::vector<unsigned> xtest_keys) {
    return {
        device(2, Use::MasterPointer, 3, false, {1, 2}),      device(3, Use::MasterKeyboard, 2, false),
        device(4, Use::SlavePointer, 2, true, xtest_buttons), device(5, Use::SlaveKeyboard, 3, true, {}, xtest_keys),
        device(6, Use::SlavePointer, 2, false, {2}, {}),      device(7, Use::SlaveKeyboard, 3, false, {}, {37, 64}),
        device(8, Use::MasterPointer, 9, false, {3}),         device(9, Use::MasterKeyboard, 8, false),
        device(10, Use::SlavePointer, 8, true, {3}),          device(11, Use::SlaveKeyboard, 9, true, {}, {66}),
        device(12, Use::Floating, 0, true, {1}, {99}),
    };
}

}  // namespace

TEST(XtestHeldInput, OnlyTheXtestDevicesOfTheSessionsMasterAreLetGo) {
    struct Case {
        std::string name;
        std::vector<InputDevice> devices;
        int client_pointer;
        HeldInput expected;
    };
    const std::vector<Case> cases{
        {"a killed click and Shift+a", two_seats({1}, {50, 38}), 2, {{1}, {50, 38}}},
        {"nothing held", two_seats({}, {}), 2, {}},
        {"the other pointer's", two_seats({1}, {50}), 8, {{3}, {66}}},
        {"a keyboard is no pointer", two_seats({1}, {50}), 3, {}},
        {"an unknown pointer", two_seats({1}, {50}), 42, {}},
        {"no XInput devices", {}, 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(held_by_xtest(c.devices, c.client_pointer), c.expected);
    }
}
