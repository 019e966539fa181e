// The "in use" tray icon: the built-in icon with a red dot in its lower right corner.
#include <gtest/gtest.h>

#include "frontend/activity_mark.hpp"
#include "frontend/app_icon.hpp"

using namespace velto;

namespace {

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

Rgba at(const imaging::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const auto* p = &image.rgba[(std::size_t(y) * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

}  // namespace

TEST(ActivityMark, AddsAnOpaqueRedDotRingedInWhiteAndLeavesTheRestAlone) {
    auto png = frontend::app_icon_png();
    auto icon = imaging::decode_png(std::span<const std::uint8_t>(png.data(), png.size()));
    ASSERT_TRUE(icon) << icon.error();
    const auto marked = frontend::with_activity_mark(*icon);
    ASSERT_EQ(marked.width, icon->width);
    ASSERT_EQ(marked.height, icon->height);

    const std::uint32_t side = icon->width;
    const double outer = side * 0.26, inner = side * 0.20;
    const auto cx = std::uint32_t(side - outer - side * 0.01), cy = std::uint32_t(side - outer - side * 0.01);
    constexpr std::uint32_t red = frontend::activity_mark_rgb;
    EXPECT_EQ(at(marked, cx, cy), (Rgba{red >> 16, (red >> 8) & 0xFF, red & 0xFF, 255}));
    // Between the dot and the ring's edge: white.
    const auto ring_x = std::uint32_t(cx + (inner + outer) / 2);
    EXPECT_EQ(at(marked, ring_x, cy), (Rgba{255, 255, 255, 255}));
    // The top left quarter, far from the mark, is the icon as it was.
    for (std::uint32_t y = 0; y < side / 2; y += 7)
        for (std::uint32_t x = 0; x < side / 2; x += 7) ASSERT_EQ(at(marked, x, y), at(*icon, x, y)) << x << "," << y;
    EXPECT_NE(marked.rgba, icon->rgba);
}

TEST(ActivityMark, AnEmptyOrShortImageComesBackAsItWas) {
    imaging::RgbaImage empty;
    EXPECT_TRUE(frontend::with_activity_mark(empty).rgba.empty());
    imaging::RgbaImage short_one{4, 4, std::vector<std::uint8_t>(8, 1)};
    EXPECT_EQ(frontend::with_activity_mark(short_one).rgba, short_one.rgba);
}
