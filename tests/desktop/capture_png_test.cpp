// PNG encoding of captured pixels and decoding back.

#include <gtest/gtest.h>

#include "desktop/image.hpp"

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
