#pragma once
// What `velto-hand doctor` measures on the session bus and of the web engine. Each probe is bounded
// in time and changes nothing: no name is owned, no service is started, no file is written.

#include <optional>
#include <string>

#include "app/doctor.hpp"

namespace velto::platform::probes {

struct SessionBus {
    std::optional<std::string> address;  // DBUS_SESSION_BUS_ADDRESS; unset: nullopt
    std::optional<std::string> failure;  // why connecting to it failed
    doctor::TrayHost tray = doctor::TrayHost::NoBus;
    std::string tray_reason;  // the bus's own words when the watcher did not answer
};

// Connects to the address given (never auto-launches a bus) and asks the StatusNotifier watcher
// whether a host is registered.
SessionBus probe_session_bus();

struct WebkitVersion {
    unsigned major = 0, minor = 0, micro = 0;
};
// The WebKitGTK library this program runs with.
WebkitVersion webkit_version();

}  // namespace velto::platform::probes
