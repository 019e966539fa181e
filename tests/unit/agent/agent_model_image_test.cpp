#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <turbojpeg.h>

#include <memory>
#include <random>

#include "agent/model_image.hpp"
#include "agent/resize.hpp"
#include "image_probe.hpp"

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
using namespace velto::computer_use;

namespace {

// Left half red, right half blue, fully opaque.
imaging::RgbaImage two_colours(std::uint32_t width, std::uint32_t height) {
    imaging::RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &image.rgba[(std::size_t{y} * width + x) * 4];
            bool left = x < width / 2;
            p[0] = left ? 220 : 10;
            p[1] = 30;
            p[2] = left ? 10 : 200;
            p[3] = 255;
        }
    return image;
}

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

using velto::testing::base64_decode;
using velto::testing::decode_jpeg;

}  // namespace

TEST(ModelImageSize, FitsTheLongerSideIntoTheLimit) {
    struct Case {
        ImageSize in, out;
    };
    for (const auto& c : std::vector<Case>{
             {{2880, 1800}, {1280, 800}},
             {{2560, 1600}, {1280, 800}},
             {{1800, 2880}, {800, 1280}},
             {{1920, 1080}, {1280, 720}},
             {{1281, 10}, {1280, 10}},
             {{3000, 2}, {1280, 1}},
             {{5000, 1}, {1280, 1}},
             {{1280, 1280}, {1280, 1280}},
             {{1280, 720}, {1280, 720}},
             {{2000, 2000}, {1280, 1280}},
             {{1, 1}, {1, 1}},
         }) {
        EXPECT_EQ(model_image_size(c.in), c.out) << c.in.width << "x" << c.in.height;
    }
}

TEST(Base64, StandardAlphabetWithPadding) {
    struct Case {
        std::vector<std::uint8_t> in;
        std::string out;
    };
    for (const auto& c : std::vector<Case>{
             {{}, ""},
             {{'f'}, "Zg=="},
             {{'f', 'o'}, "Zm8="},
             {{'f', 'o', 'o'}, "Zm9v"},
             {{'f', 'o', 'o', 'b', 'a', 'r'}, "Zm9vYmFy"},
             {{0xfb, 0xff, 0xbf}, "+/+/"},
             {{0x00}, "AA=="},
         }) {
        EXPECT_EQ(base64_encode(c.in), c.out);
    }
}

TEST(PrepareScreenshot, ShrinksLargeScreensToAJpegOfTheReportedSize) {
    struct Case {
        std::uint32_t width, height, image_width, image_height;
    };
    for (const auto& c : std::vector<Case>{{2880, 1800, 1280, 800}, {1280, 720, 1280, 720}, {1000, 3000, 427, 1280}}) {
        auto screen = two_colours(c.width, c.height);
        for (bool via_png : {false, true}) {
            Sentence<PreparedScreenshot> prepared;
            if (via_png) {
                auto png = imaging::encode_png(screen);
                ASSERT_TRUE(png);
                prepared = prepare_screenshot_for_model(std::span<const std::uint8_t>(*png));
            } else {
                prepared = prepare_screenshot_for_model(screen);
            }
            ASSERT_TRUE(prepared) << prepared.error();
            EXPECT_EQ(prepared->media_type, "image/jpeg");
            EXPECT_EQ(prepared->image_width, c.image_width);
            EXPECT_EQ(prepared->image_height, c.image_height);
            EXPECT_EQ(prepared->screen_width, c.width);
            EXPECT_EQ(prepared->screen_height, c.height);
            EXPECT_EQ(prepared->image_base64.size() % 4, 0u);

            auto jpeg = decode_jpeg(base64_decode(prepared->image_base64));
            ASSERT_EQ(jpeg.width, int(c.image_width));
            ASSERT_EQ(jpeg.height, int(c.image_height));
            // The colours survive scaling and compression (a quarter in from each side).
            const std::size_t row = std::size_t(jpeg.height / 2) * jpeg.width;
            const std::uint8_t* left = &jpeg.rgb[(row + jpeg.width / 4) * 3];
            const std::uint8_t* right = &jpeg.rgb[(row + jpeg.width * 3 / 4) * 3];
            EXPECT_NEAR(left[0], 220, 12);
            EXPECT_NEAR(left[2], 10, 12);
            EXPECT_NEAR(right[0], 10, 12);
            EXPECT_NEAR(right[2], 200, 12);
        }
    }
}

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

TEST(PrepareScreenshot, RefusesWhatIsNoImage) {
    const std::vector<std::uint8_t> not_png{'G', 'I', 'F', '8', '9', 'a', 0, 1};
    EXPECT_EQ(prepare_screenshot_for_model(std::span<const std::uint8_t>(not_png)).error(), "无法读取截图");
    EXPECT_EQ(prepare_screenshot_for_model(std::span<const std::uint8_t>()).error(), "无法读取截图");
    EXPECT_EQ(prepare_screenshot_for_model(imaging::RgbaImage{}).error(), "无法读取截图");
    EXPECT_EQ(prepare_screenshot_for_model(imaging::RgbaImage{4, 4, std::vector<std::uint8_t>(10)}).error(),
              "无法读取截图");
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
        const computer_use::PixelView view{pixels.data(), c.from.width, c.from.height,
                                           std::size_t{c.from.width} * c.channels, c.channels};
        const std::size_t count = std::size_t{c.to.width} * c.to.height;
        for (auto code : {computer_use::ResizeCode::best, computer_use::ResizeCode::portable}) {
            std::vector<std::uint8_t> out(count * c.out_channels);
            ASSERT_TRUE(
                computer_use::resize_triangle(view, out.data(), c.to.width, c.to.height, c.out_channels, 3, code));
            int worst = 0;
            for (std::size_t i = 0; i < count; ++i)
                for (int ch = 0; ch < c.out_channels; ++ch)
                    worst = std::max(worst,
                                     std::abs(int(out[i * c.out_channels + ch]) - int(reference[i * c.channels + ch])));
            EXPECT_LE(worst, 2) << (code == computer_use::ResizeCode::best ? "fast code" : "portable code");
        }
    }
    // Sizes it cannot handle are refused, not guessed at.
    std::vector<std::uint8_t> px(16 * 4);
    const computer_use::PixelView rgb{px.data(), 4, 4, 12, 3};
    std::vector<std::uint8_t> out(64);
    EXPECT_FALSE(computer_use::resize_triangle(rgb, out.data(), 2, 2, 4));                      // adds a channel
    EXPECT_FALSE(computer_use::resize_triangle(rgb, out.data(), 0, 2, 3));                      // empty output
    EXPECT_FALSE(computer_use::resize_triangle({px.data(), 4, 4, 8, 3}, out.data(), 2, 2, 3));  // rows overlap
}
