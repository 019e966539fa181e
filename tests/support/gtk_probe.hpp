#pragma once
// The native GTK probe window of the Wayland tests (tests/support/gtk_probe/probe.cpp), under sway and
// under mutter (and under Xvfb with a window manager, for the desktop bench): full screen with a known picture and a
// text entry, recording what it receives.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "test_env.hpp"

namespace velto::testing {

struct ProbeOptions {
    // Put on the clipboard by the probe itself at a right click.
    std::optional<std::string> clipboard = std::nullopt;
    // Full screen on this monitor instead of where the compositor opens it.
    std::optional<int> monitor = std::nullopt;
};

// The probe's picture: what a screenshot shows at a point of its monitor (the entry is unseen).
struct ProbeColour {
    int r, g, b;
};
ProbeColour probe_colour(int x, int y, int width, int height);
class GtkProbe {
public:
    // Runs the program on the Wayland display of the environment, with the extra entries ("NAME=value");
    // on the X display instead with "GDK_BACKEND=x11" among them.
    GtkProbe(const std::filesystem::path& program, std::vector<std::string> env = {}, ProbeOptions options = {});
    ~GtkProbe();
    GtkProbe(const GtkProbe&) = delete;
    GtkProbe& operator=(const GtkProbe&) = delete;

    // Waits until the window is shown full screen on its monitor and has the keyboard focus.
    bool wait_ready(std::chrono::milliseconds limit = std::chrono::seconds(15));
    // The window's size as it was shown.
    std::pair<int, int> size() const;

    // The text that reached the entry so far (Return as a line break).
    std::string typed() const;
    // Every event line so far: "press 1 X Y", "release 1 X Y", "scroll down", "key-press NAME MODS",
    // "activate TEXT", "clipboard TEXT"...
    std::vector<std::string> events() const;
    // Waits until an event line starting with the prefix appears.
    bool wait_event(const std::string& prefix, std::chrono::milliseconds limit = std::chrono::seconds(5));
    // The next event line, after those already taken, that starts with the prefix; taken with the lines before it.
    // Looked for every step.
    std::optional<std::string> next(std::string_view prefix, std::chrono::milliseconds limit = std::chrono::seconds(3),
                                    std::chrono::milliseconds step = std::chrono::milliseconds(20));
    // Every line not taken yet is taken.
    void skip_all();
    // Forgets what was recorded: typed text and events start afresh.
    void clear();

    // What the probe printed.
    std::string log() const;

private:
    TempDir dir_;
    ChildProcess process_;
    std::size_t taken_ = 0;
};

}  // namespace velto::testing
