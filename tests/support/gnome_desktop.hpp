#pragma once
// A private GNOME desktop for tests: headless mutter with PipeWire and WirePlumber on a private
// session bus (tests/support/headless_mutter.sh). The probe window is in gtk_probe.hpp.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gtk_probe.hpp"
#include "test_env.hpp"

namespace velto::testing {

// Starts the desktop and points DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR and WAYLAND_DISPLAY at it
// for its lifetime (DISPLAY is unset). One per test program: it takes about a second to start.
class HeadlessMutter {
public:
    explicit HeadlessMutter(const std::filesystem::path& source_dir, std::vector<std::string> sizes = {"1280x800"});
    ~HeadlessMutter();
    bool ready() const { return ready_; }
    // The start-up log, for a failure message.
    std::string log() const;

private:
    TempDir dir_;
    ChildProcess script_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    bool ready_ = false;
};

}  // namespace velto::testing
