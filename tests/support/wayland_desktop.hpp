#pragma once
// Headless Wayland compositors for tests: sway (wlroots: virtual input, screen copy, foreign
// toplevels) with one to three outputs, and weston (none of those). Compositors refuse to run as
// root, so each runs as an unprivileged user made once (velto-wl), with a private runtime folder and
// no session bus; the test programs stay root and reach its socket through that folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "test_env.hpp"

namespace velto::testing {

// A list of recorded events, one per line, for a readable assertion message.
std::string events_text(const std::vector<std::string>& events);

// The unprivileged user the compositors run as, made (useradd) when missing; false when it cannot be.
bool ensure_compositor_user();

struct OutputSpec {
    int width = 1280;
    int height = 720;
    int x = 0;
    int y = 0;
};

// An output as the compositor placed it (read back from swaymsg -t get_outputs).
struct PlacedOutput {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
};

class WaylandCompositor {
public:
    WaylandCompositor(const WaylandCompositor&) = delete;
    WaylandCompositor& operator=(const WaylandCompositor&) = delete;
    ~WaylandCompositor();

    // Whether the compositor runs and its socket answers.
    bool ready() const { return ready_; }
    // What went wrong, for the test's message.
    const std::string& problem() const { return problem_; }
    // The socket's name in the runtime folder, as WAYLAND_DISPLAY takes it.
    const std::string& socket() const { return socket_; }
    // XDG_RUNTIME_DIR, WAYLAND_DISPLAY and GDK_BACKEND for a child, for ChildProcess::spawn.
    std::vector<std::string> child_env() const;
    // The compositor's log so far.
    std::string log() const;

protected:
    WaylandCompositor();
    // Starts the compositor's command (as the user, in the private runtime folder) and waits for its socket.
    void start(const std::vector<std::string>& command, const std::vector<std::string>& env);
    const std::filesystem::path& runtime_dir() const { return runtime_dir_; }

    bool ready_ = false;
    std::string problem_;

private:
    std::filesystem::path runtime_dir_;
    ChildProcess server_;
    std::string socket_;
    std::optional<ScopedEnv> runtime_env_, wayland_env_, no_x_env_;
};

// sway 1.7 headless, pixman rendering, with the outputs given (the first one at the origin unless
// placed elsewhere). Sets XDG_RUNTIME_DIR and WAYLAND_DISPLAY and unsets DISPLAY for its lifetime.
class SwayDesktop : public WaylandCompositor {
public:
    explicit SwayDesktop(std::vector<OutputSpec> outputs = {OutputSpec{}});
    ~SwayDesktop();

    // Runs swaymsg with the arguments; its standard output.
    std::string swaymsg(const std::string& arguments) const;
    // The outputs as sway placed them, in its order.
    std::vector<PlacedOutput> outputs() const;
    // Moves the focus to the output, so that the next window opens there.
    void focus_output(const std::string& name) const;
};

// weston 10 headless: a Wayland desktop that offers no virtual input and no screen copy.
class WestonDesktop : public WaylandCompositor {
public:
    WestonDesktop();
};

}  // namespace velto::testing
