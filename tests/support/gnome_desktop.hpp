#pragma once
// A private GNOME desktop for tests: headless mutter with PipeWire and WirePlumber on a private
// session bus (tests/support/headless_mutter.sh), and the native GTK probe window on it.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// The probe window (tests/support/gtk_probe_gnome.c) on the current Wayland display, and what it wrote.
class GtkProbe {
public:
    GtkProbe(const std::filesystem::path& binary, std::optional<std::string> clipboard = std::nullopt,
             std::optional<int> monitor = std::nullopt);
    // Waits until the window is full screen and focused.
    bool wait_ready(std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The next line, after those already taken, that starts with the prefix; taken with the lines before it.
    std::optional<std::string> next(std::string_view prefix, std::chrono::milliseconds limit = std::chrono::seconds(3));
    std::vector<std::string> lines() const;
    // Every line not taken yet is taken.
    void skip_all();

private:
    TempDir dir_;
    std::filesystem::path out_;
    ChildProcess process_;
    std::size_t taken_ = 0;
};

}  // namespace velto::testing
