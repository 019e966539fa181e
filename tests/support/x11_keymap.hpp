#pragma once
// The X server's core keymap as the tests read it, to show that a crash left the user's layout as it was.

#include <vector>

namespace velto::testing {

// Every keysym of every keycode of the display in DISPLAY, in order; empty when it cannot be opened.
// (Keysyms are X's unsigned longs; Xlib stays out of the tests' headers.)
std::vector<unsigned long> core_keymap_now();

}  // namespace velto::testing
