#include "x11_keymap.hpp"

#include <X11/Xlib.h>

namespace velto::testing {

std::vector<unsigned long> core_keymap_now() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return {};
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display, &min, &max);
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
    std::vector<unsigned long> all(syms, syms + static_cast<std::size_t>(max - min + 1) * per);
    XFree(syms);
    XCloseDisplay(display);
    return all;
}

}  // namespace velto::testing
