#pragma once
// The monitors of a Wayland desktop as its outputs describe them (xdg-output's logical place and size),
// for the portal route on a desktop whose compositor offers no display configuration to ask: every
// desktop but GNOME. The portal's streams are matched to them by place.

#include <span>
#include <vector>

#include "base/error.hpp"
#include "platform/linux/gnome/display_state.hpp"
#include "platform/linux/wayland/layout.hpp"

namespace velto::platform::gnome {

// The primary monitor first (the output at the layout's origin, else the first announced); each
// stream is taken to be in the output's pixels, so its scale is pixels per logical pixel.
std::vector<MonitorState> monitor_states_of(std::span<const wayland::OutputFacts> outputs);

// Asks the compositor of WAYLAND_DISPLAY.
Sentence<std::vector<MonitorState>> output_monitors();

}  // namespace velto::platform::gnome
