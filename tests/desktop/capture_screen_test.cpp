// Screen capture under a private Xvfb: which monitor, its size, its pixels, and the PNG we make of it.

#include <gtest/gtest.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "desktop/executor.hpp"
#include "desktop/screen.hpp"
#include "imaging/image.hpp"
#include "platform/linux/x11/backend.hpp"
#include "platform/linux/x11/capture.hpp"
#include "test_env.hpp"
#include "x11_desktop.hpp"
// Xlib last: its macros would rewrite names in the headers above.
#include <X11/extensions/Xrandr.h>

#include "input_x11_observer.hpp"

using namespace velto::imaging;  // NOLINT: the image types read as before in these tests

namespace velto::desktop {
namespace {

using testing::capture_display_here;
using testing::capture_screen_here;
using testing::execute_here;
using testing::ScopedEnv;
using testing::X11Observer;
using testing::Xvfb;

struct Rgb {
    std::uint8_t r, g, b;
    bool operator==(const Rgb&) const = default;
};

Rgb pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
    EXPECT_EQ(p[3], 0xFF);
    return {p[0], p[1], p[2]};
}

RgbaImage decoded(const ScreenshotPng& shot) {
    auto image = decode_png(shot.bytes);
    EXPECT_TRUE(image) << image.error();
    return image ? std::move(*image) : RgbaImage{};
}

void add_monitor(X11Observer& observer, const char* name, int x, int y, int w, int h, bool primary) {
    XRRMonitorInfo info{};
    info.name = XInternAtom(observer.display(), name, False);
    info.primary = primary;
    info.x = x;
    info.y = y;
    info.width = w;
    info.height = h;
    info.mwidth = w / 4;
    info.mheight = h / 4;
    XRRSetMonitor(observer.display(), observer.root(), &info);
    XSync(observer.display(), False);
}

TEST(CaptureScreen, DefaultScreenshotIsThePngOfTheWholeMonitor) {
    Xvfb xvfb(1600, 900);
    X11Observer observer;
    observer.window(100, 100, 50, 40, 0xFF0000);
    observer.window(1500, 800, 100, 100, 0x00FF80);

    auto result = execute_here(Screenshot{});
    ASSERT_TRUE(result) << result.error();
    auto* shot = std::get_if<ScreenshotPng>(&*result);
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->file_name, "screenshot.png");
    EXPECT_EQ(shot->screen, std::nullopt);
    ASSERT_GE(shot->bytes.size(), 8u);
    EXPECT_EQ(std::string(shot->bytes.begin() + 1, shot->bytes.begin() + 4), "PNG");

    RgbaImage image = decoded(*shot);
    EXPECT_EQ(image.width, 1600u);
    EXPECT_EQ(image.height, 900u);
    EXPECT_EQ(pixel(image, 100, 100), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(image, 149, 139), (Rgb{255, 0, 0}));
    EXPECT_NE(pixel(image, 150, 140), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(image, 1599, 899), (Rgb{0, 255, 128}));
}

TEST(CaptureScreen, IndexPicksFromTheMonitorList) {
    Xvfb xvfb(1600, 900);
    struct Case {
        std::optional<std::uint32_t> screen;
        std::string expected;  // file name, or the refusal
    };
    for (const auto& c : std::vector<Case>{{0, "screenshot-0.png"}, {1, "找不到指定的屏幕"}, {3, "找不到指定的屏幕"}}) {
        auto shot = capture_screen_here(c.screen);
        EXPECT_EQ(shot ? shot->file_name : shot.error(), c.expected);
        if (shot) {
            EXPECT_EQ(shot->screen, c.screen);
        }
    }
}

TEST(CaptureScreen, SecondMonitorAndPrimaryChoice) {
    Xvfb xvfb(1600, 900);
    X11Observer observer;
    observer.window(1000, 10, 20, 20, 0x0000FF);
    // The server lists monitors it was told about before the one of its own output: [right half, whole].
    add_monitor(observer, "VELTO-RIGHT", 800, 0, 800, 900, false);

    auto right = capture_display_here(0);
    ASSERT_TRUE(right) << right.error();
    EXPECT_EQ(right->image.width, 800u);
    EXPECT_EQ(right->image.height, 900u);
    EXPECT_EQ(right->origin_x, 800);
    EXPECT_EQ(pixel(right->image, 200, 10), (Rgb{0, 0, 255}));
    EXPECT_NE(pixel(right->image, 199, 9), (Rgb{0, 0, 255}));

    auto whole = capture_display_here(1);
    ASSERT_TRUE(whole) << whole.error();
    EXPECT_EQ(whole->image.width, 1600u);
    EXPECT_EQ(pixel(whole->image, 1000, 10), (Rgb{0, 0, 255}));
    EXPECT_EQ(capture_screen_here(2).error(), "找不到指定的屏幕");

    // No monitor is primary: the first one in the list is taken.
    auto unflagged = capture_display_here(std::nullopt);
    ASSERT_TRUE(unflagged) << unflagged.error();
    EXPECT_EQ(unflagged->image.width, 800u);

    // Once the output is primary, its monitor is the default.
    XRRScreenResources* resources = XRRGetScreenResources(observer.display(), observer.root());
    ASSERT_NE(resources, nullptr);
    ASSERT_GE(resources->noutput, 1);
    XRRSetOutputPrimary(observer.display(), observer.root(), resources->outputs[0]);
    XRRFreeScreenResources(resources);
    XSync(observer.display(), False);
    auto primary = capture_display_here(std::nullopt);
    ASSERT_TRUE(primary) << primary.error();
    EXPECT_EQ(primary->image.width, 1600u);
    EXPECT_EQ(primary->origin_x, 0);
}

TEST(CaptureScreen, MonitorReachingPastTheRootIsClipped) {
    Xvfb xvfb(1600, 900);
    X11Observer observer;
    add_monitor(observer, "VELTO-WIDE", 1200, 500, 800, 800, false);
    auto shot = capture_display_here(0);
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_EQ(shot->image.width, 400u);
    EXPECT_EQ(shot->image.height, 400u);
}

TEST(CaptureScreen, SharedMemoryAndGetImageAgree) {
    Xvfb xvfb(640, 480);
    X11Observer observer;
    observer.window(10, 20, 30, 40, 0x123456);
    observer.window(300, 200, 100, 50, 0xFEDCBA);
    auto connection = platform::x11::Connection::open();
    ASSERT_TRUE(connection) << connection.error();
    platform::x11::Monitor area{"part", 5, 15, 600, 400, false};
    auto shm = platform::x11::capture_area(*connection, area, platform::x11::CaptureMethod::SharedMemory);
    auto plain = platform::x11::capture_area(*connection, area, platform::x11::CaptureMethod::GetImage);
    ASSERT_TRUE(shm) << shm.error();
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(shm->width, 600u);
    EXPECT_EQ(shm->rgba, plain->rgba);
    EXPECT_EQ(pixel(*shm, 5, 5), (Rgb{0x12, 0x34, 0x56}));
    EXPECT_EQ(pixel(*plain, 295, 185), (Rgb{0xFE, 0xDC, 0xBA}));
}

// Random colours over the whole root window, read back through both methods over an area whose width
// is not a multiple of the four pixels converted at a time: every pixel must come back exactly.
TEST(CaptureScreen, EveryColourComesBackExactlyThroughBothMethods) {
    const int width = 640, height = 720;
    Xvfb xvfb(width, height);
    X11Observer observer;
    Display* display = observer.display();
    std::vector<std::uint32_t> colours(static_cast<std::size_t>(width) * height);
    std::mt19937 random(9);
    for (auto& c : colours) c = random() & 0xFFFFFFu;
    const int screen = DefaultScreen(display);
    ASSERT_EQ(DefaultDepth(display, screen), 24);
    Pixmap pixmap = XCreatePixmap(display, observer.root(), width, height, 24);
    XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                                 reinterpret_cast<char*>(colours.data()), width, height, 32, 0);
    GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, width, height);
    image->data = nullptr;  // the vector's
    XDestroyImage(image);
    XFreeGC(display, gc);
    XSetWindowBackgroundPixmap(display, observer.root(), pixmap);
    XClearWindow(display, observer.root());
    XFreePixmap(display, pixmap);
    XSync(display, False);

    // Whether every pixel of the capture is the colour painted there.
    auto exact = [&](const RgbaImage& shot, const platform::x11::Monitor& area) {
        EXPECT_EQ(shot.width, area.width);
        EXPECT_EQ(shot.height, area.height);
        if (shot.rgba.size() != std::size_t{area.width} * area.height * 4) return false;
        std::size_t wrong = 0;
        for (std::uint32_t y = 0; y < area.height; ++y)
            for (std::uint32_t x = 0; x < area.width; ++x) {
                const std::uint32_t c = colours[(y + area.y) * static_cast<std::size_t>(width) + x + area.x];
                const std::uint8_t* p = &shot.rgba[(std::size_t{y} * area.width + x) * 4];
                const std::uint8_t expected[4] = {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                                  static_cast<std::uint8_t>(c), 0xFF};
                wrong += std::memcmp(p, expected, 4) != 0;
            }
        EXPECT_EQ(wrong, 0u);
        return wrong == 0;
    };

    auto connection = platform::x11::Connection::open();
    ASSERT_TRUE(connection) << connection.error();
    for (const std::uint32_t rows : {1u, 201u, 715u}) {
        const platform::x11::Monitor area{"part", 3, 5, 333, rows, false};
        for (auto method : {platform::x11::CaptureMethod::SharedMemory, platform::x11::CaptureMethod::GetImage}) {
            SCOPED_TRACE((method == platform::x11::CaptureMethod::SharedMemory ? "shared memory, " : "GetImage, ") +
                         std::to_string(rows) + " rows");
            auto shot = platform::x11::capture_area(*connection, area, method);
            ASSERT_TRUE(shot) << shot.error();
            exact(*shot, area);
        }
    }

    // The whole width goes through the segment in many strips, each slot filled again and again; one
    // reader takes a short area, then taller ones of the same width, then the short one again.
    platform::x11::ScreenReader reader(*connection);
    for (const std::uint32_t rows : {7u, 720u, 719u, 7u}) {
        SCOPED_TRACE(std::to_string(rows) + " rows of the whole width");
        const platform::x11::Monitor area{"wide", 0, 720 - static_cast<std::int32_t>(rows), 640, rows, false};
        auto shot = reader.capture(area, platform::x11::CaptureMethod::SharedMemory);
        ASSERT_TRUE(shot) << shot.error();
        exact(*shot, area);
    }
}

// Bytes of the System V segments this process made that still exist.
std::vector<long> our_segment_sizes() {
    std::ifstream table("/proc/sysvipc/shm");
    std::string line;
    std::getline(table, line);  // column names
    std::vector<long> sizes;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        long key = 0, id = 0, perms = 0, size = 0, creator = 0;
        if (fields >> key >> id >> perms >> size >> creator && creator == ::getpid()) sizes.push_back(size);
    }
    return sizes;
}

// System V segments this process made that still exist.
int our_segments() {
    return static_cast<int>(our_segment_sizes().size());
}

TEST(CaptureScreen, OneReaderKeepsOneSegmentAndReleasesIt) {
    Xvfb xvfb(320, 240);
    X11Observer observer;
    observer.window(10, 10, 50, 40, 0x102030);
    auto connection = platform::x11::Connection::open();
    ASSERT_TRUE(connection) << connection.error();
    const platform::x11::Monitor whole{"root", 0, 0, 320, 240, false};
    int segment = -1;
    {
        platform::x11::ScreenReader reader(*connection);
        auto first = reader.capture(whole, platform::x11::CaptureMethod::SharedMemory);
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(pixel(*first, 20, 20), (Rgb{0x10, 0x20, 0x30}));
        segment = reader.segment_id();
        ASSERT_GE(segment, 0);

        observer.window(100, 100, 60, 60, 0xA0B0C0);
        auto second = reader.capture(whole, platform::x11::CaptureMethod::SharedMemory);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(reader.segment_id(), segment);
        EXPECT_EQ(pixel(*second, 20, 20), (Rgb{0x10, 0x20, 0x30}));
        EXPECT_EQ(pixel(*second, 120, 120), (Rgb{0xA0, 0xB0, 0xC0}));
        shmid_ds state{};
        ASSERT_EQ(shmctl(segment, IPC_STAT, &state), 0);
        EXPECT_EQ(state.shm_nattch, 2u);  // we and the server

        // Another size needs another segment; the old one goes.
        auto part = reader.capture({"part", 0, 0, 200, 100, false}, platform::x11::CaptureMethod::SharedMemory);
        ASSERT_TRUE(part) << part.error();
        EXPECT_EQ(part->width, 200u);
        EXPECT_NE(reader.segment_id(), segment);
        EXPECT_EQ(shmctl(segment, IPC_STAT, &state), -1);
        segment = reader.segment_id();
    }
    shmid_ds state{};
    EXPECT_EQ(shmctl(segment, IPC_STAT, &state), -1);  // removed with the last detach
}

TEST(CaptureScreen, ASessionCapturesRepeatedlyAndHoldsNoSegmentOnceClosed) {
    Xvfb xvfb(320, 240);
    X11Observer observer;
    observer.window(10, 10, 50, 40, 0x405060);
    const int before = our_segments();
    {
        auto session = platform::x11::Backend().open_session();
        auto first = capture_display(*session, std::nullopt);
        ASSERT_TRUE(first) << first.error();
        EXPECT_EQ(pixel(first->image, 20, 20), (Rgb{0x40, 0x50, 0x60}));
        EXPECT_EQ(our_segments(), before + 1);

        observer.window(200, 150, 40, 40, 0x0A0B0C);
        auto second = capture_display(*session, std::nullopt);
        ASSERT_TRUE(second) << second.error();
        EXPECT_EQ(pixel(second->image, 20, 20), (Rgb{0x40, 0x50, 0x60}));
        EXPECT_EQ(pixel(second->image, 210, 160), (Rgb{0x0A, 0x0B, 0x0C}));
        EXPECT_EQ(our_segments(), before + 1);
    }
    EXPECT_EQ(our_segments(), before);
}

// A large monitor is read through a segment of a few strips, not one as large as the frame, and every
// strip lands where it belongs.
TEST(CaptureScreen, ALargeMonitorIsReadThroughASmallSegment) {
    Xvfb xvfb(2880, 1800);
    X11Observer observer;
    observer.window(0, 0, 40, 40, 0x112233);
    observer.window(1400, 900, 40, 40, 0x445566);
    observer.window(2840, 1760, 40, 40, 0x778899);
    const auto before = our_segment_sizes();
    auto session = platform::x11::Backend().open_session();
    auto shot = capture_display(*session, std::nullopt);
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_EQ(pixel(shot->image, 10, 10), (Rgb{0x11, 0x22, 0x33}));
    EXPECT_EQ(pixel(shot->image, 1410, 910), (Rgb{0x44, 0x55, 0x66}));
    EXPECT_EQ(pixel(shot->image, 2870, 1790), (Rgb{0x77, 0x88, 0x99}));
    const auto during = our_segment_sizes();
    ASSERT_EQ(during.size(), before.size() + 1);
    const long frame = 2880L * 1800 * 4;
    for (long size : during) EXPECT_LE(size, frame / 16) << "a segment of " << size << " bytes";
}

TEST(CaptureScreen, ChoosesTheIndexedOrPrimaryDisplay) {
    using platform::x11::Monitor;
    auto m = [](bool primary) { return Monitor{"m", 0, 0, 1, 1, primary}; };
    struct Case {
        std::vector<Monitor> displays;
        std::optional<std::uint32_t> screen;
        Sentence<std::size_t> expected;
    };
    for (const auto& c : std::vector<Case>{
             {{}, std::nullopt, refuse("找不到可用的屏幕")},
             {{}, 0, refuse("找不到可用的屏幕")},
             {{m(false), m(false)}, std::nullopt, 0},
             {{m(false), m(true), m(true)}, std::nullopt, 1},
             {{m(true), m(false)}, 1, 1},
             {{m(false), m(false)}, 2, refuse("找不到指定的屏幕")},
         }) {
        EXPECT_EQ(choose_display(c.displays, c.screen), c.expected);
    }
}

TEST(CaptureScreen, WithoutAnXDisplayTheScreenshotIsRefused) {
    ScopedEnv no_display("DISPLAY", std::nullopt);
    struct Case {
        std::optional<std::string> wayland;
        std::string starts_with;
    };
    for (const auto& c : std::vector<Case>{{std::nullopt, "无法读取屏幕画面：无法连接到 X 显示"},
                                           {"wayland-0", "Velto 只能在 X11 会话中操控键盘鼠标和截取屏幕"}}) {
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland);
        ScopedEnv session("XDG_SESSION_TYPE", std::nullopt);
        auto result = execute_here(Screenshot{});
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().starts_with(c.starts_with)) << result.error();
    }
}

}  // namespace
}  // namespace velto::desktop
