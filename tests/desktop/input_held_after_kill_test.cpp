// Keys and buttons left down through XTest by a program that is gone (killed, or ended without letting
// go), and what the running instance makes of them, at its start and at its next operation, under a
// private Xvfb watched from a connection of its own. The X server keeps what a client held through XTest
// after the client is gone (checked below on this server) and drops a later press of a key or button
// still down.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "desktop/executor.hpp"
#include "test_env.hpp"
#include "x11_desktop.hpp"
// Xlib last: its macros would rewrite names in the headers above.
#include <X11/extensions/XInput.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "input_x11_observer.hpp"

namespace velto::desktop {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::eventually;
using testing::X11Observer;
using testing::Xvfb;

// One action through the executor on the given backend, as the running instance's worker carries it out.
Sentence<ExecResult> execute_on(platform::x11::Backend& backend, const Action& action) {
    platform::LinuxLaunchPlatform launcher;
    return execute(action, {backend, launcher});
}

std::string message_of(const Sentence<ExecResult>& result) {
    if (!result) return "error: " + result.error();
    auto* text = std::get_if<std::string>(&*result);
    return text ? *text : "screenshot";
}

bool has(const std::vector<int>& codes, int code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// The target's events of the mask, up to and including the first of type `last` (a ceiling guards one that
// never comes).
std::vector<XEvent> events_until(Display* display, long mask, int last, std::chrono::seconds ceiling = 10s) {
    std::vector<XEvent> out;
    const auto deadline = std::chrono::steady_clock::now() + ceiling;
    while (std::chrono::steady_clock::now() < deadline) {
        XEvent event;
        if (XCheckMaskEvent(display, mask, &event)) {
            out.push_back(event);
            if (event.type == last) return out;
        } else {
            std::this_thread::sleep_for(5ms);
            XSync(display, False);
        }
    }
    return out;
}

// A slave device that is not the server's XTest device: the mouse or keyboard of a person at Xvfb.
XDevice* person_device(Display* display, int use) {
    int count = 0;
    XIDeviceInfo* devices = XIQueryDevice(display, XIAllDevices, &count);
    XDevice* opened = nullptr;
    for (int i = 0; i < count && opened == nullptr; ++i)
        if (devices[i].use == use && std::string(devices[i].name).find("XTEST") == std::string::npos)
            opened = XOpenDevice(display, static_cast<XID>(devices[i].deviceid));
    XIFreeDeviceInfo(devices);
    return opened;
}

class HeldAfterKill : public ::testing::Test {
protected:
    Xvfb xvfb_{1600, 900};
    X11Observer observer_;
    Window target_ = 0;
    int key_a_ = 0;

    void SetUp() override {
        // One press for a held key, as a person's keyboard would repeat it only while it is held.
        XAutoRepeatOff(observer_.display());
        target_ = observer_.window(300, 300, 200, 200, 0x808080,
                                   ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask);
        XSetInputFocus(observer_.display(), target_, RevertToParent, CurrentTime);
        XSync(observer_.display(), False);
        key_a_ = XKeysymToKeycode(observer_.display(), XK_a);
    }

    unsigned pointer_mask() const {
        Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(observer_.display(), observer_.root(), &root, &child, &x, &y, &wx, &wy, &mask);
        return mask;
    }

    bool holds_button1_shift_and_a() const {
        return (pointer_mask() & (Button1Mask | ShiftMask)) == (Button1Mask | ShiftMask) &&
               has(observer_.keys_down(), key_a_);
    }

    // Drops the events queued so far (what the holder sent the target), once the server has sent them.
    void forget_events() {
        XSync(observer_.display(), False);
        XEvent event;
        while (XCheckMaskEvent(observer_.display(), ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask,
                               &event)) {
        }
    }

    // xdotool presses through XTest as our input does, off the target, and then is killed, or ends at once
    // and closes its connection without letting go.
    void hold_and_go(bool killed) {
        std::vector<std::string> argv{"xdotool", "mousemove", "1000",  "700",     "mousedown",
                                      "1",       "keydown",   "shift", "keydown", "a"};
        if (killed) argv.insert(argv.end(), {"sleep", "600"});
        auto holder = ChildProcess::spawn(argv);
        ASSERT_TRUE(eventually([&] { return holds_button1_shift_and_a(); }, 20s));
        if (killed) ::kill(holder.pid(), SIGKILL);
        const auto exit = holder.wait_for(20s);
        EXPECT_EQ(exit.has_value(), !killed);
        // The server lets go of nothing when the client that pressed is gone.
        EXPECT_TRUE(holds_button1_shift_and_a());
        forget_events();
    }
};

TEST_F(HeldAfterKill, TheFirstClickAndKeyAfterwardsArePressedAtTheirPoint) {
    for (bool killed : {true, false})
        for (bool before_start : {true, false}) {
            SCOPED_TRACE(std::string(killed ? "killed with SIGKILL" : "ended without letting go") +
                         (before_start ? ", before the start" : ", between two operations"));
            platform::x11::Backend backend;
            if (before_start) {
                ASSERT_NO_FATAL_FAILURE(hold_and_go(killed));
            }
            backend.take_back_leftovers();  // the start of the instance that carries out operations
            if (!before_start) {
                ASSERT_NO_FATAL_FAILURE(hold_and_go(killed));
            }

            EXPECT_EQ(message_of(execute_on(backend, MouseClick{350, 360})), "已点击");
            auto clicked = events_until(observer_.display(), ButtonPressMask | ButtonReleaseMask, ButtonRelease);
            ASSERT_EQ(clicked.size(), 2u);
            EXPECT_EQ(clicked[0].type, ButtonPress);
            EXPECT_EQ(clicked[0].xbutton.button, Button1);
            EXPECT_EQ(std::pair(clicked[0].xbutton.x, clicked[0].xbutton.y), std::pair(50, 60));
            EXPECT_EQ(clicked[0].xbutton.state & (Button1Mask | ShiftMask), 0u) << "pressed with what was held";
            EXPECT_EQ(clicked[1].type, ButtonRelease);
            forget_events();  // the releases of the keys that were held

            EXPECT_EQ(message_of(execute_on(backend, TypeText{"a"})), "已输入文字");
            auto typed = events_until(observer_.display(), KeyPressMask | KeyReleaseMask, KeyRelease);
            ASSERT_EQ(typed.size(), 2u);
            EXPECT_EQ(typed[0].type, KeyPress);
            EXPECT_EQ(static_cast<int>(typed[0].xkey.keycode), key_a_);
            EXPECT_EQ(typed[0].xkey.state & ShiftMask, 0u) << "typed with the Shift that was held";
            EXPECT_EQ(typed[1].type, KeyRelease);

            EXPECT_EQ(pointer_mask() & (Button1Mask | Button2Mask | Button3Mask | ShiftMask), 0u);
            EXPECT_TRUE(observer_.keys_down().empty());
        }
}

// A process that only looks (the doctor, which never takes back leftovers) leaves the desktop as it is.
TEST_F(HeldAfterKill, AProcessThatOnlyLooksLetsNothingGo) {
    ASSERT_NO_FATAL_FAILURE(hold_and_go(false));
    platform::x11::Backend backend;
    auto session = backend.open_session();
    EXPECT_TRUE(session->check_input());
    EXPECT_TRUE(session->monitors());
    EXPECT_TRUE(holds_button1_shift_and_a());
}

// What the person's own mouse and keyboard hold stays down: only the XTest device's keys and buttons go.
TEST_F(HeldAfterKill, WhatThePersonHoldsStaysDown) {
    Display* display = observer_.display();
    XDevice* mouse = person_device(display, XISlavePointer);
    XDevice* keyboard = person_device(display, XISlaveKeyboard);
    ASSERT_NE(mouse, nullptr);
    ASSERT_NE(keyboard, nullptr);
    const int control = XKeysymToKeycode(display, XK_Control_L);
    XTestFakeDeviceButtonEvent(display, mouse, 2, True, nullptr, 0, CurrentTime);
    XTestFakeDeviceKeyEvent(display, keyboard, static_cast<unsigned>(control), True, nullptr, 0, CurrentTime);
    XSync(display, False);
    const unsigned all = Button1Mask | Button2Mask | ShiftMask | ControlMask;
    const unsigned persons = Button2Mask | ControlMask;

    // At the start, then at the next operation's session.
    platform::x11::Backend backend;
    for (bool at_start : {true, false}) {
        SCOPED_TRACE(at_start ? "at the start" : "at the next operation");
        ASSERT_EQ(ChildProcess::spawn({"xdotool", "mousedown", "1", "keydown", "shift"}).wait_for(20s), 0);
        ASSERT_EQ(pointer_mask() & all, all);
        auto session = at_start ? nullptr : backend.open_session();
        if (at_start) backend.take_back_leftovers();
        EXPECT_EQ(pointer_mask() & all, persons);
        EXPECT_EQ(observer_.keys_down(), std::vector<int>{control});
    }

    XTestFakeDeviceButtonEvent(display, mouse, 2, False, nullptr, 0, CurrentTime);
    XTestFakeDeviceKeyEvent(display, keyboard, static_cast<unsigned>(control), False, nullptr, 0, CurrentTime);
    XCloseDevice(display, mouse);
    XCloseDevice(display, keyboard);
    XSync(display, False);
}

// While a session of ours is open, what it holds is ours: a session opened beside it leaves it down.
TEST_F(HeldAfterKill, ASessionOpenedBesideAnotherLeavesItsKeysDown) {
    platform::x11::Backend backend;
    backend.take_back_leftovers();
    auto holding = backend.open_session();
    ASSERT_TRUE(holding->press_key(keys::shift_l));
    const int shift = XKeysymToKeycode(observer_.display(), XK_Shift_L);
    ASSERT_TRUE(has(observer_.keys_down(), shift));

    auto beside = backend.open_session();
    ASSERT_TRUE(beside->move_pointer({10, 10}));
    EXPECT_TRUE(has(observer_.keys_down(), shift));

    holding.reset();
    EXPECT_FALSE(has(observer_.keys_down(), shift));
}

}  // namespace
}  // namespace velto::desktop
