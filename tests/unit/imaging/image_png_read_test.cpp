// The fast PNG reader against libpng, on files libpng writes with every row filter.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <random>

#include "imaging/image.hpp"
#include "imaging/png_read.hpp"

namespace velto::imaging {
namespace {

struct PngOptions {
    int colour = PNG_COLOR_TYPE_RGB;
    int depth = 8;
    int filter = PNG_FILTER_NONE;
    int interlace = PNG_INTERLACE_NONE;
    std::size_t idat_size = 8192;  // small values split the data into many IDAT chunks
    bool gamma = false;
};

void append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// Writes `samples` (rows packed, channels per the colour type) with libpng.
std::vector<std::uint8_t> write_png(std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& samples,
                                    const PngOptions& o) {
    std::vector<std::uint8_t> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the test image";
        return {};
    }
    png_set_write_fn(png, &out, append, nullptr);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, o.filter);
    png_set_compression_buffer_size(png, o.idat_size);
    png_set_IHDR(png, info, w, h, o.depth, o.colour, o.interlace, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    if (o.colour == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> palette(256);
        for (int i = 0; i < 256; ++i) palette[i] = {static_cast<png_byte>(i), static_cast<png_byte>(255 - i), 7};
        png_set_PLTE(png, info, palette.data(), 256);
    }
    if (o.gamma) png_set_gAMA(png, info, 0.8);
    png_set_text_compression_level(png, 1);
    png_text note{};
    note.compression = PNG_TEXT_COMPRESSION_NONE;
    note.key = const_cast<char*>("Software");
    note.text = const_cast<char*>("test");
    png_set_text(png, info, &note, 1);
    png_write_info(png, info);
    const std::size_t line = samples.size() / h;
    const int passes = png_set_interlace_handling(png);  // 7 for Adam7: every row once a pass
    for (int pass = 0; pass < passes; ++pass)
        for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, samples.data() + line * y);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::optional<RgbaImage> libpng_read(const std::vector<std::uint8_t>& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    RgbaImage out{image.width, image.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

// Random samples from a narrow range (so that the Paeth predictor meets ties) with flat runs.
std::vector<std::uint8_t> samples(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> out(count);
    for (std::size_t i = 0; i < count; ++i)
        out[i] = (i / 64) % 3 == 0 ? 200 : static_cast<std::uint8_t>(random() % ((i / 7) % 2 ? 256 : 5));
    return out;
}

TEST(PlainPngReader, MatchesLibpngForEveryFilterAndLayout) {
    const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB,   PNG_FILTER_UP,
                           PNG_FILTER_AVG,  PNG_FILTER_PAETH, PNG_ALL_FILTERS};
    unsigned seed = 1;
    for (int colour : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA})
        for (int filter : filters)
            for (auto [w, h] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1, 1}, {5, 3}, {33, 17}}) {
                SCOPED_TRACE(testing::Message() << "colour " << colour << " filter " << filter << " " << w << "x" << h);
                const int channels = colour == PNG_COLOR_TYPE_RGB ? 3 : 4;
                auto png = write_png(w, h, samples(std::size_t{w} * h * channels, seed++),
                                     {colour, 8, filter, PNG_INTERLACE_NONE, 64});
                auto expected = libpng_read(png);
                ASSERT_TRUE(expected);
                auto fast = decode_plain_png(png);
                ASSERT_TRUE(fast) << "the fast reader declined a plain PNG";
                EXPECT_EQ(fast->width, w);
                EXPECT_EQ(fast->height, h);
                EXPECT_EQ(fast->rgba, expected->rgba);
            }
}

TEST(PlainPngReader, LeavesOtherKindsToLibpng) {
    const std::uint32_t w = 9, h = 6;
    const std::vector<PngOptions> others = {
        {PNG_COLOR_TYPE_PALETTE, 8},
        {PNG_COLOR_TYPE_GRAY, 8},
        {PNG_COLOR_TYPE_RGB, 16},
        {PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_NONE, PNG_INTERLACE_ADAM7},
        {PNG_COLOR_TYPE_RGB, 8, PNG_FILTER_NONE, PNG_INTERLACE_NONE, 8192, true},
    };
    for (const auto& o : others) {
        SCOPED_TRACE(testing::Message() << "colour " << o.colour << " depth " << o.depth << " interlace " << o.interlace
                                        << " gamma " << o.gamma);
        const int channels = o.colour == PNG_COLOR_TYPE_RGB ? 3 : 1;
        auto png = write_png(w, h, samples(std::size_t{w} * h * channels * (o.depth / 8), 3), o);
        EXPECT_FALSE(decode_plain_png(png));
        auto expected = libpng_read(png);
        ASSERT_TRUE(expected);
        auto decoded = decode_png(png);
        ASSERT_TRUE(decoded) << decoded.error();
        EXPECT_EQ(decoded->rgba, expected->rgba);
    }
}

// Whatever the damage, the reader stays inside the buffer (run under a sanitizer to see it) and never
// yields pixels libpng would not.
TEST(PlainPngReader, DamagedFilesAreDeclinedOrReadAsLibpngReadsThem) {
    const std::uint32_t w = 21, h = 13;
    const auto good = write_png(w, h, samples(std::size_t{w} * h * 4, 9),
                                {PNG_COLOR_TYPE_RGB_ALPHA, 8, PNG_ALL_FILTERS, PNG_INTERLACE_NONE, 100});
    ASSERT_TRUE(decode_plain_png(good));
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(decode_plain_png(std::span(good).first(cut))) << "cut at " << cut;

    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        auto bad = good;
        for (int flips = 1 + static_cast<int>(random() % 3); flips > 0; --flips)
            bad[random() % bad.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
        auto fast = decode_plain_png(bad);
        if (!fast) continue;
        auto expected = libpng_read(bad);
        ASSERT_TRUE(expected) << "round " << round;
        EXPECT_EQ(fast->rgba, expected->rgba) << "round " << round;
    }
}

TEST(PlainPngReader, RefusesABadChecksumAndAnImpossibleSize) {
    auto png = write_png(4, 4, samples(48, 2), {});
    auto bad_crc = png;
    bad_crc[8 + 8 + 13] ^= 1;  // the IHDR CRC
    EXPECT_FALSE(decode_plain_png(bad_crc));
    EXPECT_FALSE(decode_png(bad_crc));

    // 1048576 x 1048576 claimed over a few bytes of data: declined without allocating for it.
    auto huge = png;
    const std::uint8_t side[4] = {0x00, 0x10, 0x00, 0x00};
    std::copy(side, side + 4, huge.begin() + 16);
    std::copy(side, side + 4, huge.begin() + 20);
    png_uint_32 crc = png_uint_32(crc32(0, huge.data() + 12, 17));
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    EXPECT_FALSE(decode_plain_png(huge));
}

}  // namespace
}  // namespace velto::imaging

namespace velto::imaging {
namespace {

void put_chunk(std::vector<std::uint8_t>& out, const char* type, std::uint32_t declared_length,
               const std::vector<std::uint8_t>& data) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(declared_length >> shift));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + type_at, static_cast<uInt>(4 + data.size()));
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
}

// A few bytes whose text chunk claims 1.9 GB: refused before any reader sizes a buffer by the claim.
TEST(PngDecode, AChunkLongerThanTheFileIsRefusedUpFront) {
    std::vector<std::uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    put_chunk(png, "IHDR", 13, {0, 0, 0, 2, 0, 0, 0, 2, 8, 2, 0, 0, 0});
    put_chunk(png, "tEXt", 0x73000000u, {'k', 0, 'v'});
    auto decoded = decode_png(png);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), "PNG 数据不完整");
}

}  // namespace
}  // namespace velto::imaging
