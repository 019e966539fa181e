#include <gtest/gtest.h>

#include "agent/model_image.hpp"
#include "image_probe.hpp"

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

TEST(PrepareScreenshot, RefusesWhatIsNoImage) {
    const std::vector<std::uint8_t> not_png{'G', 'I', 'F', '8', '9', 'a', 0, 1};
    EXPECT_EQ(prepare_screenshot_for_model(std::span<const std::uint8_t>(not_png)).error(), "无法读取截图");
    EXPECT_EQ(prepare_screenshot_for_model(std::span<const std::uint8_t>()).error(), "无法读取截图");
    EXPECT_EQ(prepare_screenshot_for_model(imaging::RgbaImage{}).error(), "无法读取截图");
    EXPECT_EQ(prepare_screenshot_for_model(imaging::RgbaImage{4, 4, std::vector<std::uint8_t>(10)}).error(),
              "无法读取截图");
}
