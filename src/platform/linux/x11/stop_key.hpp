#pragma once
// The stop key: a global key chord that pauses remote control from any window. On X11 it is grabbed
// on the root window through a connection of its own, watched on the main loop. A Wayland desktop
// gives global keys only through the compositor's or the desktop portal's global-shortcuts interface,
// which Debian 12 lacks: there watch_stop_key says why it is unavailable, and a backend for that
// interface plugs in at the same place.

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace velto::platform::x11 {

// The chord as the user reads it. Pause is a key no operation can press or type (the key names and
// typed characters of operations never reach it), so our own input never stops us.
inline constexpr std::string_view stop_key_chord = "Ctrl+Alt+Pause";

// The modifier states one chord is grabbed in, so that Caps Lock and Num Lock do not disarm it.
std::vector<unsigned> chord_masks(unsigned chord, unsigned lock, unsigned num_lock);

class StopKey {
public:
    virtual ~StopKey() = default;
};

// Watches the chord on the GLib main context of the calling (main) thread; `pressed` runs there at
// each press. On Wayland, or when the chord cannot be had, the sentence that says why.
Sentence<std::unique_ptr<StopKey>> watch_stop_key(bool wayland, std::function<void()> pressed);

}  // namespace velto::platform::x11
