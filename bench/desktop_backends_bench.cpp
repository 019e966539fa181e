// The three desktop backends side by side in one run: X11 (Xvfb with openbox, XTest and XShm), wlroots
// (sway headless: virtual keyboard and pointer, screen copy into shared memory) and GNOME (headless
// mutter with PipeWire: remote-desktop input, screen-cast frames, the clipboard for what the keyboard
// layout lacks). Each desktop has one 2880x1800 monitor with the tests' GTK probe window full screen on
// it, started in turn (the environment that names a desktop is process-wide). The bench is pinned to one
// core, the desktops' servers and the probe run on any (bench/compare_desktops.sh runs it and prints
// the ratios). Per backend:
//   capture_on_open_session      one monitor captured, every step on one kept session, as a computer-use
//                                task captures (the first capture, which sets the session up, untimed)
//   screenshot_in_fresh_session  a single screenshot action: a session opened, the monitor captured, the
//                                session closed (the PNG encoding that follows is the same for all three
//                                and is in capture_bench)
//   type_mixed_line              a 100-character line of Latin, Chinese and symbols, then Return, typed
//                                into the probe's entry on one kept session (a line before the first run
//                                untimed), timed until the probe has recorded the whole line (input a
//                                server has merely queued does not count)
//
// Measured 2026-12-17 on the shared 8-core build machine (other builds running), bench on one core,
// with bench/compare_desktops.sh build CORE 3 (medians of 3 repetitions, typing the mean of 20 lines),
// the range over three runs, ratios to X11 within each run:
//   step                        X11 ms     wlroots ms  GNOME ms     wlroots/X11  GNOME/X11  GNOME/wlroots
//   capture, open session       2.7-4.6    17.4-17.9   10.0-16.2    3.9-6.5      3.1-3.8    0.58-0.91
//   screenshot, fresh session   85-117     117-137     775-836      1.2-1.4      7.0-9.2    6.0-6.6
//   type 100 mixed characters   14.5-20.3  78-89       180          4.4-5.5      11.6       2.3
// GNOME's capture on an open session varies most from run to run; its fresh session includes starting
// the remote-desktop and screen-cast sessions and the stream's first frame. GNOME's typing is the
// pastes of what the layout lacks (measured once with the final code; two earlier runs with a 120 ms
// pause after putting the clipboard back took 311-316 ms). wlroots' typing gives each line's characters
// their keycodes in one keymap before the first key (before that: 82-129 ms, and now and then a lost word).

#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/keys.hpp"
#include "desktop/screen.hpp"
#include "gnome_desktop.hpp"
#include "gtk_probe.hpp"
#include "platform/linux/gnome/backend.hpp"
#include "platform/linux/wayland/backend.hpp"
#include "platform/linux/x11/backend.hpp"
#include "test_env.hpp"
#include "wayland_desktop.hpp"

namespace {

using namespace velto;
using namespace std::chrono_literals;

constexpr int width = 2880, height = 1800;

// 100 characters: Latin words with Chinese words and symbols between them.
const std::string mixed_line =
    "Hello 世界, this is a typing run 你好 ✓ with mixed text 测试 € and more words 结束 done ok, and 十八 more. End";

enum class Kind { x11, wlroots, gnome };

// The desktop servers and the probe run on the cores VELTO_BENCH_SERVER_CORES lists ("2-7", "2,4,6"),
// or on any core without it, however the bench itself is pinned: a child takes the affinity of the
// thread that forks it, so the bench widens its own for the start and narrows it again.
class ServerCores {
public:
    ServerCores() {
        CPU_ZERO(&saved_);
        saved_ok_ = ::sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        cpu_set_t wide = listed();
        if (CPU_COUNT(&wide) == 0)
            for (long cpu = 0; cpu < ::sysconf(_SC_NPROCESSORS_CONF) && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &wide);
        ::sched_setaffinity(0, sizeof wide, &wide);
    }
    ~ServerCores() {
        if (saved_ok_) ::sched_setaffinity(0, sizeof saved_, &saved_);
    }
    ServerCores(const ServerCores&) = delete;
    ServerCores& operator=(const ServerCores&) = delete;

private:
    static cpu_set_t listed() {
        cpu_set_t set;
        CPU_ZERO(&set);
        const char* text = std::getenv("VELTO_BENCH_SERVER_CORES");
        for (const char* at = text; at != nullptr && *at != '\0';) {
            char* end = nullptr;
            const long first = std::strtol(at, &end, 10);
            if (end == at) break;
            long last = first;
            if (*end == '-') {
                at = end + 1;
                last = std::strtol(at, &end, 10);
                if (end == at) break;
            }
            for (long cpu = first; cpu <= last && cpu >= 0 && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &set);
            at = *end == ',' ? end + 1 : end;
            if (*end != ',') break;
        }
        return set;
    }
    cpu_set_t saved_;
    bool saved_ok_ = false;
};

// A desktop of one kind with the probe window full screen and focused on its monitor.
class Desktop {
public:
    explicit Desktop(Kind kind) : kind_(kind) {
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        ServerCores server_cores;
        switch (kind) {
            case Kind::x11:
                // The window manager makes the probe full screen and gives it the focus, as on a desktop.
                xvfb_.emplace(width, height, true);
                probe_.emplace(VELTO_GTK_PROBE, std::vector<std::string>{"GDK_BACKEND=x11"});
                break;
            case Kind::wlroots:
                sway_.emplace(std::vector{testing::OutputSpec{width, height, 0, 0}});
                if (!sway_->ready()) {
                    problem_ = sway_->problem();
                    return;
                }
                probe_.emplace(VELTO_GTK_PROBE, sway_->child_env());
                break;
            case Kind::gnome:
                mutter_.emplace(VELTO_SOURCE_DIR, std::vector<std::string>{size});
                if (!mutter_->ready()) {
                    problem_ = "headless mutter did not start:\n" + mutter_->log();
                    return;
                }
                probe_.emplace(VELTO_GTK_PROBE);
                break;
        }
        if (!probe_->wait_ready(30s))
            problem_ = "the probe window did not come up full screen and focused:\n" + probe_->log();
        else if (probe_->size() != std::pair{width, height})
            problem_ = "the probe window does not cover the monitor";
    }
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    Kind kind() const { return kind_; }
    const std::string& problem() const { return problem_; }
    testing::GtkProbe& probe() { return *probe_; }

    // The session the typing runs share, as the steps of a task do; opened at the first.
    desktop::Session& typing_session() {
        if (!typing_) {
            typing_backend_ = backend();
            typing_ = typing_backend_->open_session();
        }
        return *typing_;
    }
    // Whether a line went through the typing session already.
    bool typed_once = false;

    std::unique_ptr<desktop::Backend> backend() const {
        switch (kind_) {
            case Kind::x11:
                return std::make_unique<platform::x11::Backend>();
            case Kind::wlroots:
                return std::make_unique<platform::wayland::Backend>();
            case Kind::gnome:
                return std::make_unique<platform::gnome::Backend>();
        }
        return nullptr;
    }

private:
    Kind kind_;
    std::string problem_;
    // The probe and the typing session go before their desktop.
    std::optional<testing::Xvfb> xvfb_;
    std::optional<testing::SwayDesktop> sway_;
    std::optional<testing::HeadlessMutter> mutter_;
    std::optional<testing::GtkProbe> probe_;
    std::unique_ptr<desktop::Backend> typing_backend_;
    std::unique_ptr<desktop::Session> typing_;
};

// One desktop at a time: the one asked for, the previous one ended first. Null, with the run skipped and
// told why, when it cannot be had.
Desktop* desktop_for(benchmark::State& state, Kind kind) {
    static std::unique_ptr<Desktop> current;
    if (!current || current->kind() != kind) {
        current.reset();
        current = std::make_unique<Desktop>(kind);
    }
    if (!current->problem().empty()) {
        state.SkipWithError(current->problem().c_str());
        return nullptr;
    }
    return current.get();
}

// A capture of the whole monitor, or the run skipped with what went wrong.
bool whole_monitor(benchmark::State& state, const Sentence<desktop::ScreenCapture>& capture) {
    if (!capture) {
        state.SkipWithError(capture.error().c_str());
        return false;
    }
    if (capture->image.width != std::uint32_t{width} || capture->image.height != std::uint32_t{height}) {
        state.SkipWithError("the capture does not have the monitor's size");
        return false;
    }
    return true;
}

// The backend of the desktop asked for; null, with the run skipped, when the desktop cannot be had.
std::unique_ptr<desktop::Backend> backend_on(benchmark::State& state, Kind kind) {
    Desktop* on = desktop_for(state, kind);
    return on != nullptr ? on->backend() : nullptr;
}

void capture_on_open_session(benchmark::State& state, Kind kind) {
    auto backend = backend_on(state, kind);
    if (!backend) return;
    auto session = backend->open_session();
    if (!whole_monitor(state, desktop::capture_display(*session, std::nullopt))) return;
    for (auto _ : state) {
        auto capture = desktop::capture_display(*session, std::nullopt);
        if (!whole_monitor(state, capture)) return;
        benchmark::DoNotOptimize(capture->image.rgba.data());
    }
}

// A screenshot action as the executor carries it out: a session, the capture check, the capture of the
// main monitor, the session's end.
bool screenshot_action(benchmark::State& state, desktop::Backend& backend) {
    auto session = backend.open_session();
    if (auto allowed = session->check_capture(); !allowed) {
        state.SkipWithError(allowed.error().c_str());
        return false;
    }
    auto capture = desktop::capture_display(*session, std::nullopt);
    if (!whole_monitor(state, capture)) return false;
    benchmark::DoNotOptimize(capture->image.rgba.data());
    return true;
}

// After the Hand was idle: nothing of an earlier operation is left (the backend is new, as after a grace
// period has run out); ending the backend afterwards is not timed.
void screenshot_in_fresh_session(benchmark::State& state, Kind kind) {
    for (auto _ : state) {
        state.PauseTiming();
        auto backend = backend_on(state, kind);
        if (!backend) return;
        state.ResumeTiming();
        if (!screenshot_action(state, *backend)) return;
        state.PauseTiming();
        backend.reset();
        state.ResumeTiming();
    }
}

// Right after another operation: on GNOME the compositor's session of that operation is still kept.
void screenshot_after_an_operation(benchmark::State& state, Kind kind) {
    auto backend = backend_on(state, kind);
    if (!backend || !screenshot_action(state, *backend)) return;
    for (auto _ : state)
        if (!screenshot_action(state, *backend)) return;
}

// Types the line and Return, and waits until the probe's entry reports the whole line, exactly.
bool line_arrived(benchmark::State& state, desktop::Session& session, testing::GtkProbe& probe) {
    auto typed = session.type_text(mixed_line, {});
    if (typed) typed = session.tap_key(desktop::keys::enter);
    if (!typed) {
        state.SkipWithError(typed.error().c_str());
        return false;
    }
    const auto line = probe.next("activate ", 30s, 1ms);
    if (line != "activate " + mixed_line) {
        state.SkipWithError(line ? ("the probe received another line: " + *line).c_str()
                                 : "the probe did not receive the line");
        return false;
    }
    return true;
}

void type_mixed_line(benchmark::State& state, Kind kind) {
    Desktop* on = desktop_for(state, kind);
    if (on == nullptr) return;
    auto& session = on->typing_session();
    auto& probe = on->probe();
    probe.clear();
    // One line untimed: what a session sets up at its first text (a keymap, the clipboard) is not typing.
    if (!on->typed_once && !line_arrived(state, session, probe)) return;
    on->typed_once = true;
    for (auto _ : state) {
        state.PauseTiming();
        probe.clear();  // the probe's record stays short, so reading it costs the same every time
        state.ResumeTiming();
        if (!line_arrived(state, session, probe)) return;
    }
}

// The X11 desktop first; each is started once, at its first benchmark.
const bool registered = [] {
    for (auto [name, kind] : {std::pair{"x11", Kind::x11}, {"wlroots", Kind::wlroots}, {"gnome", Kind::gnome}}) {
        const std::string suffix = std::string("/") + name;
        benchmark::RegisterBenchmark(("capture_on_open_session" + suffix).c_str(), capture_on_open_session, kind)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("screenshot_in_fresh_session" + suffix).c_str(), screenshot_in_fresh_session,
                                     kind)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("screenshot_after_an_operation" + suffix).c_str(), screenshot_after_an_operation,
                                     kind)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("type_mixed_line" + suffix).c_str(), type_mixed_line, kind)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(20)
            // One run of many lines: a run that loses a line stops early, which repetitions cannot average.
            ->Repetitions(1);
    }
    return true;
}();

}  // namespace
