// Screen capture and PNG encoding of a full monitor, on private Xvfb servers of common sizes (the
// tests' Xvfb fixture, the server on any core however the bench is pinned, or on the cores
// VELTO_BENCH_SERVER_CPUS names), and X11 typing: how long a typing operation takes, how long after
// its last key it ends, and how long a task's session that typed ten lines takes to close.
// The root window shows a synthetic desktop (gradient, windows, lines of "text", a photo-like area),
// so that the PNG sizes resemble those of real screenshots.
//
// What it gives now (2880x1800; VELTO_BENCH_SERVER_CPUS=2,3,5-7 taskset -c 4, three repetitions,
// medians, on a shared machine with a load average of 8-12, so wall times are inflated):
//   capture_rgba (kept session)          21 ms wall,  7 ms CPU
//   capture_fresh_session (lone, pixels) 27 ms wall,  7 ms CPU   (61-89 ms before on a quiet machine,
//                                                                 288-365 ms on a loaded one)
//   capture_screen_png (kept session)    99 ms
//   lone_screenshot_png (new session)   107 ms
//   typing_operation (100 mixed chars)  267 ms; it ends 1-10 ms after its last key (~180 ms before)
//   close_session_after_ten_lines       0.5-38 ms (1.5 s before)
// The segment behind a capture is two strips of about 256 KiB, not the whole frame (20 MiB), so a
// new session's first capture no longer pays for making and first touching 20 MiB on both sides.
// Side by side on one core in the same runs (the lone operation in a long-lived process, Pillow's
// ImageGrab.grab in one, scrot as a command; medians of 9, alternating, three runs): the lone
// operation to pixels 0.04-0.07x Pillow's ImageGrab, to PNG 0.10-0.12x scrot; the lone operation
// 1.16-1.22x the kept session's (PNG), 1.18-1.79x (pixels alone).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#include "any_core.hpp"
#include "desktop/executor.hpp"
#include "desktop/screen.hpp"
#include "imaging/image.hpp"
#include "platform/linux/gio/linux_launch_platform.hpp"
#include "platform/linux/x11/backend.hpp"
#include "platform/linux/x11/capture.hpp"
#include "test_env.hpp"
// Xlib last: its macros would rewrite names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace velto::imaging;  // NOLINT: the image types read as before in these tests

namespace {

using velto::imaging::RgbaImage;

// The root window shows the synthetic desktop.
void paint_desktop(int width, int height) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) throw std::runtime_error("cannot open the bench display");
    int screen = DefaultScreen(display);
    Window root = DefaultRootWindow(display);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    std::mt19937 random(7);
    auto at = [&](int x, int y) -> std::uint32_t& { return pixels[static_cast<std::size_t>(y) * width + x]; };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            at(x, y) = (static_cast<std::uint32_t>(40 + y * 60 / height) << 16) |
                       (static_cast<std::uint32_t>(70 + x * 50 / width) << 8) | 140u;
    // Windows with title bars and lines of glyph-like marks.
    for (int w = 0; w < 4; ++w) {
        int left = width / 20 + w * width / 5, top = height / 12 + w * height / 10;
        int right = std::min(width - 1, left + width / 2), bottom = std::min(height - 1, top + height / 2);
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) at(x, y) = y < top + 28 ? 0xDDDDDDu : 0xFAFAFAu;
        for (int line = top + 40; line + 12 < bottom; line += 18)
            for (int x = left + 10; x < right - 10;) {
                int word = 3 + static_cast<int>(random() % 40);
                for (int gx = x; gx < std::min(x + word, right - 10); ++gx)
                    for (int gy = line; gy < line + 11; ++gy)
                        if (random() % 3 == 0) at(gx, gy) = 0x202020u + (random() % 0x40) * 0x010101u;
                x += word + 6;
            }
    }
    // A smooth photo-like area.
    for (int y = height / 2; y < height * 9 / 10; ++y)
        for (int x = width * 6 / 10; x < width * 95 / 100; ++x) {
            auto v = static_cast<std::uint32_t>((x * 3 + y * 5 + static_cast<int>(random() % 24)) & 0xFF);
            at(x, y) = (v << 16) | ((255 - v) << 8) | (v / 2);
        }
    Pixmap pixmap = XCreatePixmap(display, root, width, height, DefaultDepth(display, screen));
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap, 0,
                                 reinterpret_cast<char*>(pixels.data()), width, height, 32, 0);
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, width, height);
    image->data = nullptr;  // owned by the vector
    XDestroyImage(image);
    XFreeGC(display, gc);
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    XFreePixmap(display, pixmap);
    XSync(display, False);
    XCloseDisplay(display);
}

// VELTO_BENCH_SERVER_CPUS ("2,3,5-7") keeps the server off cores kept for something else; any core
// otherwise. The affinity is the bench's own again once the server has started.
class ServerCores {
public:
    ServerCores() {
        const char* list = std::getenv("VELTO_BENCH_SERVER_CPUS");
        if (list == nullptr || *list == '\0') {
            any_.emplace();
            return;
        }
        saved_ok_ = ::sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        cpu_set_t cores;
        CPU_ZERO(&cores);
        for (const char* p = list;;) {
            char* end = nullptr;
            const long first = std::strtol(p, &end, 10);
            if (end == p) break;
            long last = first;
            if (*end == '-') last = std::strtol(end + 1, &end, 10);
            for (long cpu = std::max(first, 0L); cpu <= last && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &cores);
            if (*end != ',') break;
            p = end + 1;
        }
        ::sched_setaffinity(0, sizeof cores, &cores);
    }
    ~ServerCores() {
        if (saved_ok_) ::sched_setaffinity(0, sizeof saved_, &saved_);
    }
    ServerCores(const ServerCores&) = delete;
    ServerCores& operator=(const ServerCores&) = delete;

private:
    std::optional<velto::bench::AnyCore> any_;
    cpu_set_t saved_{};
    bool saved_ok_ = false;
};

// One server at a time, of the size asked for: DISPLAY is process-wide.
void use_server(int width, int height) {
    static std::pair<int, int> current{0, 0};
    static std::unique_ptr<velto::testing::Xvfb> server;
    if (current != std::pair{width, height}) {
        server.reset();
        {
            ServerCores cores;
            server = std::make_unique<velto::testing::Xvfb>(width, height);
        }
        paint_desktop(width, height);
        current = {width, height};
    }
}

void capture_rgba(benchmark::State& state) {
    use_server(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // As a computer-use task captures: every step on the task's one session. The first capture of a
    // session makes the segment and both sides touch its pages for the first time (hundreds of
    // milliseconds on some virtual machines); the steps after it are what a task waits for.
    auto session = velto::platform::x11::Backend().open_session();
    if (auto first = velto::desktop::capture_display(*session, std::nullopt); !first) {
        state.SkipWithError(first.error().c_str());
        return;
    }
    for (auto _ : state) {
        auto image = velto::desktop::capture_display(*session, std::nullopt);
        if (!image) state.SkipWithError(image.error().c_str());
        benchmark::DoNotOptimize(image);
    }
}

// A fresh session (its own X connection and shared-memory segment) for every capture: the pixels of
// a lone screenshot operation.
void capture_fresh_session(benchmark::State& state) {
    use_server(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        auto session = velto::platform::x11::Backend().open_session();
        auto image = velto::desktop::capture_display(*session, std::nullopt);
        if (!image) state.SkipWithError(image.error().c_str());
        benchmark::DoNotOptimize(image);
    }
}

// One connection, but a new shared-memory segment for every capture: the cost the kept segment saves.
void capture_fresh_segment(benchmark::State& state) {
    use_server(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto connection = velto::platform::x11::Connection::open();
    velto::platform::x11::Monitor whole{
        "root", 0, 0, static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)), false};
    for (auto _ : state) {
        auto image =
            velto::platform::x11::capture_area(*connection, whole, velto::platform::x11::CaptureMethod::SharedMemory);
        if (!image) state.SkipWithError(image.error().c_str());
        benchmark::DoNotOptimize(image);
    }
}

// The floor a capture is measured against: one copy of a frame of this size into a new buffer (what
// any capture that hands out its own pixels must do at least), and into a buffer reused every time.
void frame_copy(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * static_cast<std::size_t>(state.range(1)) * 4;
    std::vector<std::uint8_t> frame(bytes, 0x5A);
    for (auto _ : state) {
        auto copy = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
        std::memcpy(copy.get(), frame.data(), bytes);
        benchmark::DoNotOptimize(copy.get());
        benchmark::ClobberMemory();
    }
}

void frame_copy_reused(benchmark::State& state) {
    const std::size_t bytes = static_cast<std::size_t>(state.range(0)) * static_cast<std::size_t>(state.range(1)) * 4;
    std::vector<std::uint8_t> frame(bytes, 0x5A), copy(bytes);
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.data(), bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
}

void capture_get_image(benchmark::State& state) {
    use_server(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto connection = velto::platform::x11::Connection::open();
    velto::platform::x11::Monitor whole{
        "root", 0, 0, static_cast<std::uint32_t>(state.range(0)), static_cast<std::uint32_t>(state.range(1)), false};
    for (auto _ : state) {
        auto image =
            velto::platform::x11::capture_area(*connection, whole, velto::platform::x11::CaptureMethod::GetImage);
        if (!image) state.SkipWithError(image.error().c_str());
        benchmark::DoNotOptimize(image);
    }
}

void encode_png(benchmark::State& state) {
    use_server(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    auto session = velto::platform::x11::Backend().open_session();
    auto capture = velto::desktop::capture_display(*session, std::nullopt);
    if (!capture) {
        state.SkipWithError(capture.error().c_str());
        return;
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto png = velto::imaging::encode_png(capture->image);
        bytes = png ? png->size() : 0;
        benchmark::DoNotOptimize(png);
    }
    state.counters["png_kib"] = static_cast<double>(bytes) / 1024.0;
}

void capture_screen_png(benchmark::State& state) {
    use_server(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    std::size_t bytes = 0;
    auto session = velto::platform::x11::Backend().open_session();
    for (auto _ : state) {
        auto shot = velto::desktop::capture_screen(*session, std::nullopt);
        if (!shot) {
            state.SkipWithError(shot.error().c_str());
            break;
        }
        bytes = shot->bytes.size();
        benchmark::DoNotOptimize(shot);
    }
    state.counters["png_kib"] = static_cast<double>(bytes) / 1024.0;
}

// A lone screenshot operation as the client runs it: a new session, the capture and the PNG.
void lone_screenshot_png(benchmark::State& state) {
    use_server(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    velto::platform::x11::Backend backend;
    velto::platform::LinuxLaunchPlatform launcher;
    for (auto _ : state) {
        auto shot = velto::desktop::execute(velto::desktop::Screenshot{}, {backend, launcher});
        if (!shot) {
            state.SkipWithError(shot.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(shot);
    }
}

// A 100-character line of Latin, Chinese and symbols, most of it off the US layout.
const std::string mixed_line =
    "Hello 世界, ÜBER café — 中文输入测试：你好，世界！§±×÷ «quote» ¿qué? 漢字かなカナ 123 #$%&*()[]{} ok. Ωμέγα naïve "
    "résumé!";

// A window with the keyboard focus that sees the keys typed and a property it changes, in server time.
class KeyWitness {
public:
    KeyWitness() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) throw std::runtime_error("cannot open the bench display");
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 200, 100, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | PropertyChangeMask);
        XMapWindow(display_, window_);
        XSync(display_, False);
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }
    ~KeyWitness() { XCloseDisplay(display_); }
    KeyWitness(const KeyWitness&) = delete;
    KeyWitness& operator=(const KeyWitness&) = delete;

    // Marks now, then the server milliseconds between the last key released before it and the mark.
    long since_last_key() {
        XChangeProperty(display_, window_, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>("x"), 1);
        XSync(display_, False);
        Time last_key = 0, mark = 0;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == KeyRelease) last_key = event.xkey.time;
            if (event.type == PropertyNotify) mark = event.xproperty.time;
        }
        return static_cast<long>(mark) - static_cast<long>(last_key);
    }

private:
    Display* display_;
    Window window_ = 0;
};

// A typing operation, and how long after its last key it ends (the server's clock, in ms).
void typing_operation(benchmark::State& state) {
    use_server(1920, 1080);
    KeyWitness witness;
    velto::platform::x11::Backend backend;
    velto::platform::LinuxLaunchPlatform launcher;
    double after_last_key = 0;
    for (auto _ : state) {
        auto typed = velto::desktop::execute(velto::desktop::TypeText{mixed_line}, {backend, launcher});
        if (!typed) {
            state.SkipWithError(typed.error().c_str());
            break;
        }
        state.PauseTiming();
        after_last_key += static_cast<double>(witness.since_last_key());
        state.ResumeTiming();
    }
    state.counters["end_after_last_key_ms"] = benchmark::Counter(after_last_key, benchmark::Counter::kAvgIterations);
}

// Closing the session of a computer-use task that typed ten lines.
void close_session_after_ten_lines(benchmark::State& state) {
    use_server(1920, 1080);
    KeyWitness witness;
    velto::platform::x11::Backend backend;
    for (auto _ : state) {
        auto session = backend.open_session();
        for (int line = 0; line < 10; ++line)
            if (auto typed = session->type_text(mixed_line, {}); !typed) {
                state.SkipWithError(typed.error().c_str());
                return;
            }
        const auto start = std::chrono::steady_clock::now();
        session.reset();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        witness.since_last_key();  // what the window received is read, so it does not pile up
    }
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Args({1920, 1080})->Args({2880, 1800})->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(frame_copy)->Apply(sizes);
BENCHMARK(frame_copy_reused)->Apply(sizes);
BENCHMARK(capture_rgba)->Apply(sizes);
BENCHMARK(capture_fresh_session)->Apply(sizes);
BENCHMARK(capture_fresh_segment)->Apply(sizes);
BENCHMARK(capture_get_image)->Apply(sizes);
BENCHMARK(encode_png)->Apply(sizes);
BENCHMARK(capture_screen_png)->Apply(sizes);
BENCHMARK(lone_screenshot_png)->Apply(sizes);
BENCHMARK(typing_operation)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(close_session_after_ten_lines)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
