// Capturing a 2880x1800 monitor on Wayland (sway headless, screen copy into shared memory) beside
// X11 (Xvfb, XShm) in the same run, the same size and the same core, as a computer-use task does it:
// every step on one kept session. Run with --benchmark_filter to compare; report the ratio.

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

#include "desktop/screen.hpp"
#include "platform/linux/wayland/backend.hpp"
#include "platform/linux/x11/backend.hpp"
#include "test_env.hpp"
#include "wayland_desktop.hpp"

namespace {

using namespace velto;

constexpr int width = 2880, height = 1800;

// Both desktops live for the whole program; each benchmark points the environment at its own.
struct Desktops {
    testing::Xvfb xvfb{width, height};
    std::string display = xvfb.display();
    testing::SwayDesktop sway{{testing::OutputSpec{width, height, 0, 0}}};
};

Desktops& desktops() {
    static Desktops d;
    return d;
}

void run_captures(benchmark::State& state, desktop::Backend& backend) {
    auto session = backend.open_session();
    for (auto _ : state) {
        auto capture = desktop::capture_display(*session, std::nullopt);
        if (!capture) {
            state.SkipWithError(capture.error().c_str());
            return;
        }
        if (capture->image.width != static_cast<std::uint32_t>(width)) {
            state.SkipWithError("the capture has the wrong size");
            return;
        }
        benchmark::DoNotOptimize(capture->image.rgba.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t{width} * height * 4);
}

void x11_capture_2880x1800(benchmark::State& state) {
    testing::ScopedEnv display("DISPLAY", desktops().display);
    platform::x11::Backend backend;
    run_captures(state, backend);
}

void wayland_capture_2880x1800(benchmark::State& state) {
    if (!desktops().sway.ready()) {
        state.SkipWithError(desktops().sway.problem().c_str());
        return;
    }
    platform::wayland::Backend backend;
    run_captures(state, backend);
}

// A fresh session (connection, screen-copy buffer) for every capture, as single screenshots do it.
void wayland_capture_fresh_session_2880x1800(benchmark::State& state) {
    if (!desktops().sway.ready()) {
        state.SkipWithError(desktops().sway.problem().c_str());
        return;
    }
    platform::wayland::Backend backend;
    for (auto _ : state) {
        auto session = backend.open_session();
        auto capture = desktop::capture_display(*session, std::nullopt);
        if (!capture) {
            state.SkipWithError(capture.error().c_str());
            return;
        }
        benchmark::DoNotOptimize(capture->image.rgba.data());
    }
}

}  // namespace

BENCHMARK(x11_capture_2880x1800)->Unit(benchmark::kMillisecond);
BENCHMARK(wayland_capture_2880x1800)->Unit(benchmark::kMillisecond);
BENCHMARK(wayland_capture_fresh_session_2880x1800)->Unit(benchmark::kMillisecond);
