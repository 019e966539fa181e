#pragma once
// The monitors of a GNOME session as the compositor's display configuration describes them.

#include <gio/gio.h>

#include <string>
#include <vector>

#include "base/error.hpp"
#include "desktop/backend.hpp"

namespace velto::platform::gnome {

// One logical monitor: its place in the global (logical) coordinates and the connector that a
// screen-cast stream records.
struct MonitorState {
    desktop::Monitor monitor;
    std::string connector;
    // Stream pixels per logical pixel: the scale in a logical layout, 1 in a physical one.
    double stream_scale = 1.0;
    bool operator==(const MonitorState&) const = default;
};

// Reads the answer of org.gnome.Mutter.DisplayConfig.GetCurrentState, type
// (ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv}), in the compositor's own order.
Sentence<std::vector<MonitorState>> parse_current_state(GVariant* state);

// Asks the compositor on the session bus.
Sentence<std::vector<MonitorState>> current_monitors();

}  // namespace velto::platform::gnome
