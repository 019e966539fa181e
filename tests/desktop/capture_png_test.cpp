// PNG encoding of captured pixels and decoding back.

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "imaging/image.hpp"
// An independent PNG reader, to check that the files are standard and not merely readable by libpng.
#include "png_readers.hpp"

using namespace velto::imaging;  // NOLINT: the image types read as before in these tests

namespace velto::desktop {
namespace {

RgbaImage pattern(std::uint32_t w, std::uint32_t h, bool opaque) {
    RgbaImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = static_cast<std::uint8_t>(i * 7);
        image.rgba[i + 1] = static_cast<std::uint8_t>(i / 3);
        image.rgba[i + 2] = static_cast<std::uint8_t>(255 - i % 251);
        image.rgba[i + 3] = opaque ? 255 : static_cast<std::uint8_t>(i % 256);
    }
    return image;
}

TEST(Png, RoundTripsOpaqueAndTranslucentImages) {
    for (bool opaque : {true, false}) {
        for (auto [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}, {37, 11}, {300, 200}}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (opaque ? " opaque" : " translucent"));
            RgbaImage image = pattern(w, h, opaque);
            auto png = encode_png(image);
            ASSERT_TRUE(png) << png.error();
            // Colour type byte of IHDR: 2 (RGB) drops the constant alpha, 6 keeps it.
            ASSERT_GT(png->size(), 25u);
            EXPECT_EQ((*png)[25], opaque ? 2 : 6);
            auto back = decode_png(*png);
            ASSERT_TRUE(back) << back.error();
            EXPECT_EQ(back->width, w);
            EXPECT_EQ(back->height, h);
            EXPECT_EQ(back->rgba, image.rgba);
        }
    }
}

// Gradients, sharp "text" edges and a noisy patch, so that the encoder emits literals, long and
// short matches; tall enough to be split into several bands.
RgbaImage screen_like(std::uint32_t w, std::uint32_t h, bool opaque) {
    RgbaImage image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
    std::mt19937 random(5);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>(x * 255 / w);
            p[1] = static_cast<std::uint8_t>(y * 255 / h);
            p[2] = 200;
            if ((y / 9) % 2 == 0 && (x / 2) % 5 != 0 && random() % 4 != 0) p[0] = p[1] = p[2] = 25;
            if (x > w / 2 && y > h / 2) p[0] = p[1] = p[2] = static_cast<std::uint8_t>(random());
            p[3] = opaque ? 255 : static_cast<std::uint8_t>(x + y);
        }
    return image;
}

TEST(Png, BandedFilesDecodeToTheSourcePixelsInLibpngAndStbImage) {
    for (bool opaque : {true, false}) {
        for (unsigned threads : {1u, 3u, 8u}) {
            SCOPED_TRACE(std::string(opaque ? "opaque" : "translucent") + ", threads " + std::to_string(threads));
            const RgbaImage image = screen_like(733, 517, opaque);
            auto png = encode_png(image, threads);
            ASSERT_TRUE(png) << png.error();
            auto back = decode_png(*png);
            ASSERT_TRUE(back) << back.error();
            EXPECT_TRUE(back->rgba == image.rgba) << "libpng";

            int channels = 0;
            auto stb = testing::read_with_stb(*png, &channels);
            ASSERT_TRUE(stb) << testing::stb_failure();
            EXPECT_EQ(channels, opaque ? 3 : 4);
            ASSERT_EQ(std::pair(stb->width, stb->height), std::pair(733u, 517u));
            EXPECT_TRUE(stb->rgba == image.rgba) << "stb_image";
        }
    }
}

TEST(Png, RefusesWhatIsNotAnImage) {
    EXPECT_FALSE(encode_png(RgbaImage{0, 10, {}}));
    EXPECT_FALSE(encode_png(RgbaImage{2, 2, std::vector<std::uint8_t>(15)}));
    std::vector<std::uint8_t> junk = {'n', 'o', 't', ' ', 'p', 'n', 'g'};
    EXPECT_FALSE(decode_png(junk));
    auto png = encode_png(pattern(20, 20, true));
    ASSERT_TRUE(png);
    png->resize(png->size() / 2);
    EXPECT_FALSE(decode_png(*png));
}

}  // namespace
}  // namespace velto::desktop
