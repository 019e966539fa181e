// The three desktop backends side by side in one run: X11 (Xvfb with openbox, XTest and XShm), wlroots
// (sway headless: virtual keyboard and pointer, screen copy into shared memory) and GNOME (headless
// mutter with PipeWire: remote-desktop input, screen-cast frames, the clipboard for what the keyboard
// layout lacks). Each desktop has one 2880x1800 monitor with the tests' GTK probe window full screen on
// it, started in turn (the environment that names a desktop is process-wide). The bench is pinned to one
// core, the desktops' servers and the probe run on any core or on VELTO_BENCH_SERVER_CORES
// (bench/compare_desktops.sh runs it and prints the ratios). Per backend:
//   capture_on_open_session        one monitor captured, every step on one kept session, as a computer-use
//                                  task captures (the first capture, which sets the session up, untimed)
//   screenshot_in_fresh_session    a screenshot action as the executor runs it (a session, the capture
//                                  check, the capture, the session's end) after the Hand was idle: a new
//                                  backend each time, so nothing of an earlier operation is left
//   screenshot_after_an_operation  the same right after another operation; on GNOME the compositor's
//                                  session of that operation is still kept (five seconds) and serves
//   type_mixed_line                a 100-character line of Latin, Chinese and symbols, then Return, typed
//                                  into the probe's entry on one kept session (a line before the first run
//                                  untimed), timed until the probe has recorded the whole line (input a
//                                  server has merely queued does not count)
// and, on GNOME alone, gnome_start_breakdown: screenshots after idle, with when each step of the
// session's start and first frame came (the median of the runs, counters; bench/gnome_start_breakdown.sh
// prints them, bench/compare_desktops.sh leaves it out)
// (The PNG encoding that follows a screenshot is the same for all three and is in capture_bench.)
//
// Measured 2026-12-18 on the 8-core build machine, quiet apart from a build on cores 0-1, with
// taskset -c 2-7 bench/compare_desktops.sh build 4 5 2-7 (bench on core 4, servers on cores 2-7; medians
// of 5 repetitions, typing the mean of 20 lines), the range over three runs, ratios within each run:
//   step                        X11 ms     wlroots ms  GNOME ms    wlroots/X11  GNOME/X11  GNOME/wlroots
//   capture, open session       6.1-9.9    17.5-17.8   5.6-7.2     1.8-2.9      0.56-1.01  0.31-0.41
//   screenshot, fresh session   12.0-16.8  142-162     156-165     9.6-12.8     9.7-13.8   1.01-1.10
//   screenshot after an op      11.1-14.1  149-159     7.2-8.7     11.2-14.3    0.51-0.79  0.05
//   type 100 mixed characters   14.0-24.3  85-151      103-108     3.6-10.8     4.3-7.8    0.72-1.20
// (On 2026-12-17, at load 4.5-5.5: GNOME's fresh screenshot 193-222 ms, its typing 133-142 ms; at load
// 8-10, the fresh screenshot 247-402 ms.)
// GNOME's fresh screenshot, step by step (gnome_start_breakdown, bench/gnome_start_breakdown.sh: ms from
// the start, medians of 9, three runs alternating with the code before, same machine and core):
//   before: session started 28, stream added 33, streaming 76, first frame 228, converted 280
//   now:    session started 17, stream added 19, streaming 26, first frame 206, converted 240
// What is left of ours is ~26 ms to a streaming stream and ~33 ms to convert the frame; the rest, from
// streaming to the first buffer (130-450 ms depending on the load), is the compositor painting that one
// frame: it begins a few ms after the stream streams, and for a screen-cast into shared memory it
// allocates a whole-screen offscreen buffer, paints the stage in software and reads it back
// (clutter_stage_paint_to_buffer; seen with a uprobe and perf). No request makes it paint sooner.
// Gone from ours: PipeWire pinned every 20 MB buffer in memory before the stream could start (~12 ms
// each, three buffers), PipeWire's context was made for every reader (~20 ms of the core), the
// monitors were read before the session was created and again right after it. Tried and not kept:
// the buffers' parameters given at connection, the stream asking for a frame when it streams, prefaulting
// the frame before converting it (no change beyond noise); a screen-cast session without the remote
// desktop session would save ~5 ms and cost a second session and first frame when input follows.
// GNOME's typing is one paste per line (the rest of the line goes with the first character the layout
// lacks). A line, quiet: six typed keys 8.5 ms, the offer and the compositor's copy of it 3 ms, Ctrl+V to
// the window's read 3 ms, serving it 1.5 ms, then 80 ms before the Return (the window inserts pasted
// text a few of its own turns after the read, 0.3-1.6 ms quiet and up to 12 ms with two busy loops on
// each of the desktop's cores, and nothing tells when; shorter waits lost lines on a loaded machine),
// putting the clipboard back 3.4 ms. The fixed 30 ms that waited for the compositor's copy is gone: it asks for it before it answers
// the offer.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/keys.hpp"
#include "desktop/screen.hpp"
#include "gnome_desktop.hpp"
#include "gtk_probe.hpp"
#include "platform/linux/gnome/backend.hpp"
#include "platform/linux/gnome/start_timeline.hpp"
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

// GNOME's screenshot after idle step by step: when each step of the session's start and first frame
// came, in ms from the start (the median of the runs for each step, as counters).
void gnome_start_breakdown(benchmark::State& state) {
    std::map<std::string, std::vector<double>> at;
    for (auto _ : state) {
        state.PauseTiming();
        auto backend = backend_on(state, Kind::gnome);
        if (!backend) return;
        state.ResumeTiming();
        if (!screenshot_action(state, *backend)) return;
        state.PauseTiming();
        for (const auto& step : platform::gnome::start_timeline::steps())
            at[step.name].push_back(step.at.count() / 1000.0);
        backend.reset();
        state.ResumeTiming();
    }
    for (auto& [name, times] : at) {
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        state.counters[name] = times[times.size() / 2];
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
    benchmark::RegisterBenchmark("gnome_start_breakdown", gnome_start_breakdown)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(9)
        ->Repetitions(1);
    return true;
}();

}  // namespace
