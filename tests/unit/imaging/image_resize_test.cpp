// The triangle-filtered resize: banded runs give the single-pass bytes, and both the fast and the
// portable code stay within two levels of the stb_image_resize filter it replaced.

#include <gtest/gtest.h>

#include <random>

#include "imaging/resize.hpp"

// The stb_image_resize call the resize replaced, kept as the reference its pixels are held to. It runs
// without its assertions, as it did in the product: some geometries trip its own weight-sum check.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STBIR_ASSERT(x) ((void)0)
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>
#pragma GCC diagnostic pop

using namespace velto;
using namespace velto::imaging;

namespace {

std::vector<std::uint8_t> resize_pixels_reference(const std::vector<std::uint8_t>& pixels, ImageSize from, int channels,
                                                  ImageSize to) {
    std::vector<std::uint8_t> out(std::size_t{to.width} * to.height * channels);
    stbir_resize_subpixel(pixels.data(), int(from.width), int(from.height), int(from.width) * channels, out.data(),
                          int(to.width), int(to.height), int(to.width) * channels, STBIR_TYPE_UINT8, channels,
                          STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                          STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr, float(to.width) / float(from.width),
                          float(to.height) / float(from.height), 0.0f, 0.0f);
    return out;
}

// Gradients, sharp dark-on-light "text" strokes and a noisy patch: smooth areas, hard edges and
// high-frequency content, each of which a wrong weight or offset shows up on.
std::vector<std::uint8_t> screen_like(ImageSize size, int channels) {
    std::vector<std::uint8_t> pixels(std::size_t{size.width} * size.height * channels);
    std::mt19937 random(3);
    for (std::uint32_t y = 0; y < size.height; ++y)
        for (std::uint32_t x = 0; x < size.width; ++x) {
            std::uint8_t* p = &pixels[(std::size_t{y} * size.width + x) * channels];
            std::uint8_t v[4] = {std::uint8_t(x * 255 / size.width), std::uint8_t(y * 255 / size.height),
                                 std::uint8_t((x + y) * 3), std::uint8_t(255 - x % 256)};
            if ((y / 7) % 3 == 0 && (x / 3) % 4 != 0) v[0] = v[1] = v[2] = 20;  // strokes
            if (x > size.width * 2 / 3 && y > size.height / 2)
                for (auto& c : v) c = std::uint8_t(random());
            std::copy(v, v + channels, p);
        }
    return pixels;
}

}  // namespace

TEST(ResizePixels, BandsInParallelGiveTheSinglePassResult) {
    struct Case {
        ImageSize from, to;
        int channels;
    };
    for (const auto& c : std::vector<Case>{
             {{2880, 1800}, {1280, 800}, 3}, {{1999, 1301}, {1280, 833}, 4}, {{1400, 3000}, {597, 1280}, 3}}) {
        std::vector<std::uint8_t> pixels(std::size_t{c.from.width} * c.from.height * c.channels);
        std::uint32_t seed = 7;
        for (auto& v : pixels) v = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 16);
        auto single = resize_pixels(pixels, c.from, c.channels, c.to, 1);
        auto banded = resize_pixels(pixels, c.from, c.channels, c.to, 4);
        ASSERT_TRUE(single && banded);
        EXPECT_EQ(single->size, c.to);
        EXPECT_TRUE(single->bytes == banded->bytes) << c.from.width << "x" << c.from.height;
    }
    EXPECT_FALSE(resize_pixels(std::vector<std::uint8_t>(11), {2, 2}, 3, {1, 1}));
}

TEST(ResizePixels, StaysWithinTwoLevelsOfTheStbTriangleFilter) {
    struct Case {
        ImageSize from, to;
        int channels, out_channels;
    };
    for (const auto& c : std::vector<Case>{{{2880, 1800}, {1280, 800}, 4, 3},
                                           {{2880, 1800}, {1280, 800}, 4, 4},
                                           {{1999, 1301}, {1280, 833}, 4, 4},
                                           {{1400, 3000}, {597, 1280}, 3, 3},
                                           {{3000, 2}, {1280, 1}, 3, 3},
                                           {{100, 50}, {300, 120}, 4, 3},
                                           {{37, 11}, {5, 3}, 3, 3}}) {
        SCOPED_TRACE(std::to_string(c.from.width) + "x" + std::to_string(c.from.height) + " -> " +
                     std::to_string(c.to.width) + "x" + std::to_string(c.to.height));
        const auto pixels = screen_like(c.from, c.channels);
        const auto reference = resize_pixels_reference(pixels, c.from, c.channels, c.to);
        const imaging::PixelView view{pixels.data(), c.from.width, c.from.height,
                                      std::size_t{c.from.width} * c.channels, c.channels};
        const std::size_t count = std::size_t{c.to.width} * c.to.height;
        for (auto code : {imaging::ResizeCode::best, imaging::ResizeCode::portable}) {
            std::vector<std::uint8_t> out(count * c.out_channels);
            ASSERT_TRUE(imaging::resize_triangle(view, out.data(), c.to.width, c.to.height, c.out_channels, 3, code));
            int worst = 0;
            for (std::size_t i = 0; i < count; ++i)
                for (int ch = 0; ch < c.out_channels; ++ch)
                    worst = std::max(worst,
                                     std::abs(int(out[i * c.out_channels + ch]) - int(reference[i * c.channels + ch])));
            EXPECT_LE(worst, 2) << (code == imaging::ResizeCode::best ? "fast code" : "portable code");
        }
    }
    // Sizes it cannot handle are refused, not guessed at.
    std::vector<std::uint8_t> px(16 * 4);
    const imaging::PixelView rgb{px.data(), 4, 4, 12, 3};
    std::vector<std::uint8_t> out(64);
    EXPECT_FALSE(imaging::resize_triangle(rgb, out.data(), 2, 2, 4));                      // adds a channel
    EXPECT_FALSE(imaging::resize_triangle(rgb, out.data(), 0, 2, 3));                      // empty output
    EXPECT_FALSE(imaging::resize_triangle({px.data(), 4, 4, 8, 3}, out.data(), 2, 2, 3));  // rows overlap
}
