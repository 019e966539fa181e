#pragma once
// An independent view of the test's X server: its own connection, coloured and event-recording
// windows, the pointer position and the keys held down.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace velto::testing {

class X11Observer {
public:
    X11Observer() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) throw std::runtime_error("observer cannot open the display");
    }
    ~X11Observer() {
        for (Window w : windows_) XDestroyWindow(display_, w);
        XCloseDisplay(display_);
    }
    X11Observer(const X11Observer&) = delete;
    X11Observer& operator=(const X11Observer&) = delete;

    Display* display() const { return display_; }
    Window root() const { return DefaultRootWindow(display_); }

    // A mapped, unmanaged window filled with one colour (0xRRGGBB), optionally recording events.
    Window window(int x, int y, unsigned w, unsigned h, unsigned long rgb, long events = 0) {
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = rgb;
        attributes.event_mask = events;
        Window win = XCreateWindow(display_, root(), x, y, w, h, 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
        XMapRaised(display_, win);
        XSync(display_, False);
        windows_.push_back(win);
        return win;
    }

    std::pair<int, int> pointer() const {
        Window root_return = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(display_, root(), &root_return, &child, &x, &y, &wx, &wy, &mask);
        return {x, y};
    }

    // Keycodes currently down, as the server sees them.
    std::vector<int> keys_down() const {
        char bits[32] = {};
        XQueryKeymap(display_, bits);
        std::vector<int> down;
        for (int code = 0; code < 256; ++code)
            if (bits[code / 8] & (1 << (code % 8))) down.push_back(code);
        return down;
    }

    // Events that arrive within the time limit (after the last one).
    std::vector<XEvent> events(std::chrono::milliseconds quiet = std::chrono::milliseconds(300)) {
        std::vector<XEvent> out;
        auto deadline = std::chrono::steady_clock::now() + quiet;
        while (std::chrono::steady_clock::now() < deadline) {
            XSync(display_, False);
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                out.push_back(event);
                deadline = std::chrono::steady_clock::now() + quiet;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return out;
    }

    std::vector<KeySym> keymap_snapshot() const {
        int min = 0, max = 0, per = 0;
        XDisplayKeycodes(display_, &min, &max);
        KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per);
        std::vector<KeySym> out(syms, syms + (max - min + 1) * per);
        XFree(syms);
        return out;
    }

private:
    Display* display_;
    std::vector<Window> windows_;
};

}  // namespace velto::testing
