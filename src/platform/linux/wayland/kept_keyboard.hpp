#pragma once
// A virtual keyboard of this process that stays on the seat from the first typing on. On a seat whose
// only keyboards are virtual ones, the seat loses its keyboard whenever the last of them goes (the one
// of our previous action, another client's); every window then drops its keyboard object and asks for
// a new one when the next keyboard comes, and keys sent before it has are lost for it without a word.
// With this one kept, the seat keeps its keyboard between actions. It never sends a key, so it holds
// nothing down.

namespace velto::platform::wayland {

// Makes sure the compositor of WAYLAND_DISPLAY has the kept keyboard (made anew when the compositor
// or the display changed); does nothing when it cannot be made. Safe from any thread.
void keep_seat_keyboard();

}  // namespace velto::platform::wayland
