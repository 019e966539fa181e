// The PNG writer and its deflate compressor, checked by decoders that share no code with them: libpng
// (through zlib) and stb_image, which has its own inflater; and by the fast reader the model path uses.

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>

#include "imaging/image.hpp"
#include "imaging/png_read.hpp"
#include "imaging/png_write.hpp"
#include "png_readers.hpp"

namespace velto::imaging {
namespace {

using Pixel = std::function<void(std::uint32_t x, std::uint32_t y, std::uint8_t* rgba)>;

RgbaImage make(std::uint32_t w, std::uint32_t h, const Pixel& pixel) {
    RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) pixel(x, y, &image.rgba[(std::size_t{y} * w + x) * 4]);
    return image;
}

// A screen: gradient wallpaper, flat windows, rows of dark strokes repeating a few "glyphs", a photo.
RgbaImage desktop(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
    std::mt19937 random(3);
    std::vector<std::uint8_t> glyphs(64);
    for (auto& g : glyphs) g = static_cast<std::uint8_t>(random());
    return make(w, h, [&](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
        p[0] = static_cast<std::uint8_t>(40 + x * 100 / w);
        p[1] = static_cast<std::uint8_t>(60 + y * 80 / h);
        p[2] = 160;
        p[3] = alpha;
        if (x > w / 10 && x < w * 6 / 10 && y > h / 10 && y < h * 8 / 10) {
            const bool ink = (y / 9) % 2 == 0 && (glyphs[(x / 7 + y / 18 * 5) % 64] >> (x % 7)) & 1;
            p[0] = p[1] = p[2] = ink ? 30 : 250;
        }
        if (x > w * 6 / 10 && y > h / 2) {
            p[0] = static_cast<std::uint8_t>(random());
            p[1] = static_cast<std::uint8_t>(x * 3 + y);
            p[2] = static_cast<std::uint8_t>(random() % 8 + y);
        }
    });
}

RgbaImage noise(std::uint32_t w, std::uint32_t h, bool opaque) {
    std::mt19937 random(11);
    return make(w, h, [&](std::uint32_t, std::uint32_t, std::uint8_t* p) {
        const std::uint32_t v = random();
        std::memcpy(p, &v, 4);
        if (opaque) p[3] = 255;
    });
}

// An opaque image but for one pixel: it must still be written with its alpha channel.
RgbaImage with_translucent_pixel(RgbaImage image, std::size_t pixel) {
    image.rgba[pixel * 4 + 3] = 254;
    return image;
}

RgbaImage flat(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
    return make(w, h, [&](std::uint32_t, std::uint32_t, std::uint8_t* p) {
        p[0] = 12;
        p[1] = 200;
        p[2] = 7;
        p[3] = alpha;
    });
}

// A photograph: smooth shading under sensor grain, so that neighbouring pixels are alike but hardly
// ever equal.
RgbaImage photo(std::uint32_t w, std::uint32_t h, std::uint8_t alpha) {
    // Shading as sums of products of waves along x and along y, tabled once per column and row.
    std::vector<double> sx(w), cx(w), wx(w), sy(h), cy(h), wy(h), tint(h * 3);
    for (std::uint32_t x = 0; x < w; ++x)
        sx[x] = std::sin(x * 0.013), cx[x] = std::sin(x * 0.004), wx[x] = std::cos(x * 0.004);
    for (std::uint32_t y = 0; y < h; ++y) {
        sy[y] = std::cos(y * 0.021), cy[y] = std::cos(y * 0.008), wy[y] = std::sin(y * 0.008);
        for (int c = 0; c < 3; ++c) tint[y * 3 + c] = 30 * c * std::sin(y * 0.002 * (c + 1));
    }
    std::mt19937 random(7);
    return make(w, h, [&](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
        const double shade = sx[x] * sy[y] + cx[x] * cy[y] + wx[x] * wy[y];
        for (int c = 0; c < 3; ++c) {
            const double v = 120 + 50 * shade + tint[y * 3 + c] + int(random() % 7) - 3;
            p[c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
        p[3] = alpha;
    });
}

// A web page: a photo on the left half of some rows, text on a white ground beside and below it.
RgbaImage page_with_photo(std::uint32_t w, std::uint32_t h) {
    const RgbaImage picture = photo(w, h, 255), text = desktop(w, h, 255);
    return make(w, h, [&](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
        const bool in_photo = x > w / 20 && x < w / 2 && y > h / 8 && y < h * 5 / 8;
        std::memcpy(p, &(in_photo ? picture : text).rgba[(std::size_t{y} * w + x) * 4], 4);
    });
}

// Gradients in two directions at once, and a radial one: no pixel repeats its neighbours exactly.
RgbaImage gradients(std::uint32_t w, std::uint32_t h) {
    return make(w, h, [&](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
        const double dx = x / double(w) - 0.3, dy = y / double(h) - 0.7;
        p[0] = static_cast<std::uint8_t>(30 + 160.0 * x / w * (1 - double(y) / h));
        p[1] = static_cast<std::uint8_t>(20 + 90 * std::sqrt(dx * dx + dy * dy));
        p[2] = static_cast<std::uint8_t>(90 + 140.0 * y / h);
        p[3] = 255;
    });
}

// Small text filling the screen, each word in its own colour, with soft glyph edges: few pixels repeat
// their neighbours, yet the glyphs repeat.
RgbaImage dense_text(std::uint32_t w, std::uint32_t h) {
    std::mt19937 random(9);
    std::vector<std::uint8_t> cells((w / 7 + 1) * (h / 13 + 1)), colours(cells.size() * 3);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i] = static_cast<std::uint8_t>(random() % 40);  // which glyph
        if (i % 5 == 0)                                       // a new word, a new colour
            for (int c = 0; c < 3; ++c) colours[i * 3 + c] = static_cast<std::uint8_t>(random() % 120);
        else
            std::copy_n(&colours[(i - i % 5) * 3], 3, &colours[i * 3]);
    }
    return make(w, h, [&](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
        const std::size_t cell = (y / 13) * (w / 7 + 1) + x / 7;
        // Coverage 0, 1/2 or 1 from the glyph's own bits: edges are soft, not smooth.
        const unsigned bits = (cells[cell] * 2654435761u) >> ((x % 7 + 7 * (y % 13)) % 29);
        const unsigned cover = (bits & 3) == 3 ? 2 : (bits & 3) == 2 ? 1 : 0;
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<std::uint8_t>((255 * (2 - cover) + colours[cell * 3 + c] * cover) / 2);
        p[3] = 255;
    });
}

using testing::read_with_libpng;
using testing::read_with_stb;

TEST(PngWrite, EveryKindOfImageDecodesToItsPixelsInLibpngAndStbImage) {
    struct Case {
        std::string name;
        RgbaImage image;
    };
    const std::vector<Case> cases = {
        {"desktop 1280x800", desktop(1280, 800, 255)},
        {"translucent desktop, odd width 733x517", desktop(733, 517, 180)},
        {"noise 301x211", noise(301, 211, true)},
        {"translucent noise 97x300", noise(97, 300, false)},
        {"opaque but the last pixel", with_translucent_pixel(desktop(640, 480, 255), 640 * 480 - 1)},
        {"opaque but one pixel in the first rows", with_translucent_pixel(desktop(640, 480, 255), 640 * 3 + 5)},
        {"1x1", flat(1, 1, 255)},
        {"1x1 translucent", flat(1, 1, 3)},
        {"one column 1x700", desktop(1, 700, 255)},
        {"one row 999x1", desktop(999, 1, 255)},
        // Rows further apart than deflate reaches back (the row above is not looked at).
        {"wide flat 12000x70", flat(12000, 70, 255)},
        {"wide noise 11000x9", noise(11000, 9, true)},
        // Photos, whose rows are filtered: widths around the filter's four-pixel steps, translucent
        // (four bytes a pixel), and one turning out translucent in a filtered row.
        {"photo 640x400", photo(640, 400, 255)},
        {"photo 2x50", photo(2, 50, 255)},
        {"photo 5x40", photo(5, 40, 255)},
        {"photo 6x40", photo(6, 40, 255)},
        {"photo 7x40", photo(7, 40, 255)},
        {"photo 1001x300", photo(1001, 300, 255)},
        {"translucent photo 333x200", photo(333, 200, 77)},
        {"opaque photo but one pixel", with_translucent_pixel(photo(400, 300, 255), 400 * 150 + 399)},
        {"page with a photo 720x450", page_with_photo(720, 450)},
        {"gradients 800x500", gradients(800, 500)},
        {"dense text 700x400", dense_text(700, 400)},
    };
    for (const auto& c : cases) {
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(c.name + ", threads " + std::to_string(threads));
            auto png = encode_png(c.image, threads);
            ASSERT_TRUE(png) << png.error();
            bool opaque = true;
            for (std::size_t i = 3; i < c.image.rgba.size(); i += 4) opaque = opaque && c.image.rgba[i] == 255;
            EXPECT_EQ((*png)[25], opaque ? 2 : 6) << "colour type";
            auto libpng = read_with_libpng(*png);
            ASSERT_TRUE(libpng) << "libpng refused the file";
            EXPECT_EQ(libpng->width, c.image.width);
            EXPECT_EQ(libpng->height, c.image.height);
            EXPECT_TRUE(libpng->rgba == c.image.rgba) << "libpng decoded other pixels";
            auto stb = read_with_stb(*png);
            ASSERT_TRUE(stb) << testing::stb_failure();
            EXPECT_EQ(stb->width, c.image.width);
            EXPECT_TRUE(stb->rgba == c.image.rgba) << "stb_image decoded other pixels";
            // The fast reader the model path takes must take our own files, not leave them to libpng.
            auto plain = decode_plain_png(*png);
            ASSERT_TRUE(plain) << "the fast reader refused the file";
            EXPECT_TRUE(plain->rgba == c.image.rgba) << "the fast reader decoded other pixels";
        }
    }
}

// Raw inflate with zlib.
std::optional<std::vector<std::uint8_t>> inflate_raw(const std::vector<std::uint8_t>& deflated, std::size_t size) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return std::nullopt;
    std::vector<std::uint8_t> out(size + 1);
    z.next_in = const_cast<std::uint8_t*>(deflated.data());
    z.avail_in = static_cast<uInt>(deflated.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    const bool whole = z.avail_in == 0;
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    if (status != Z_STREAM_END || !whole) return std::nullopt;
    return out;
}

TEST(PngWrite, DeflateStreamsInflateToTheirInputAtTheEdges) {
    std::mt19937 random(5);
    auto bytes = [&](std::size_t n, unsigned range) {
        std::vector<std::uint8_t> v(n);
        for (auto& b : v) b = static_cast<std::uint8_t>(random() % range);
        return v;
    };
    struct Case {
        std::string name;
        std::vector<std::uint8_t> data;
        std::size_t pixel, row;
    };
    std::vector<Case> cases = {
        {"empty", {}, 3, 10},
        {"one byte", {42}, 3, 10},
        {"runs longer than a match", std::vector<std::uint8_t>(100000, 9), 3, 301},
        {"noise past the window", bytes(1500000, 256), 4, 4001},
        {"two symbols", bytes(200000, 2), 1, 0},
        {"no left or up distance", bytes(70000, 5), 0, 0},
        {"distances beyond deflate", bytes(90000, 3), 40000, 50000},
    };
    // A block repeated exactly 32 KiB later, and one byte further: the longest distance and one past it.
    auto far = bytes(32768 + 1000, 256);
    std::copy(far.begin(), far.begin() + 1000, far.end() - 1000);
    cases.push_back({"repeat at the farthest distance", far, 3, 0});
    far.insert(far.begin() + 500, 7);
    cases.push_back({"repeat one byte too far", far, 3, 0});
    // Every length from 1 to 300 and back, so that every length code and its extra bits occur.
    std::vector<std::uint8_t> lengths;
    for (int n = 1; n < 300; ++n) {
        lengths.insert(lengths.end(), static_cast<std::size_t>(n), static_cast<std::uint8_t>(n));
        lengths.push_back(static_cast<std::uint8_t>(random()));
    }
    cases.push_back({"every match length", lengths, 1, 0});

    for (const auto& c : cases) {
        // Each as ordinary bytes, as busy bytes (runs only), and switching between the two.
        for (const auto busy : {BusyPieces::none, BusyPieces::all, BusyPieces::every_other}) {
            SCOPED_TRACE(c.name + ", busy pieces " + std::to_string(static_cast<int>(busy)));
            const auto deflated = deflate_rows(c.data, c.pixel, c.row, busy);
            const auto inflated = inflate_raw(deflated, c.data.size());
            ASSERT_TRUE(inflated) << "zlib refused the stream";
            EXPECT_TRUE(*inflated == c.data);
            // Incompressible input is stored: it grows by no more than the block headers.
            EXPECT_LE(deflated.size(), c.data.size() + 5 * (c.data.size() / 16384 + 2));
        }
    }
}

TEST(PngWrite, ScreensComeOutNoLargerThanWithZlibsFastestLevel) {
    // What other writers send for a screenshot: zlib level 1 over unfiltered scanlines.
    for (unsigned threads : {1u, 4u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        const RgbaImage screen = desktop(1440, 900, 255);
        std::vector<std::uint8_t> scanlines;
        for (std::uint32_t y = 0; y < screen.height; ++y) {
            scanlines.push_back(0);
            for (std::uint32_t x = 0; x < screen.width; ++x) {
                const std::uint8_t* p = &screen.rgba[(std::size_t{y} * screen.width + x) * 4];
                scanlines.insert(scanlines.end(), p, p + 3);
            }
        }
        std::vector<std::uint8_t> zlib(compressBound(static_cast<uLong>(scanlines.size())));
        uLongf zlib_size = static_cast<uLongf>(zlib.size());
        ASSERT_EQ(compress2(zlib.data(), &zlib_size, scanlines.data(), static_cast<uLong>(scanlines.size()), 1), Z_OK);
        auto png = encode_png(screen, threads);
        ASSERT_TRUE(png);
        const std::size_t chunks = 8 + (12 + 13) + 12 + 12;  // signature, IHDR, the IDAT frame, IEND
        EXPECT_LE(png->size() - chunks, zlib_size);
    }
}

// zlib's fastest level over unfiltered RGB scanlines: what other writers send for a screenshot.
std::size_t zlib_fastest_size(const RgbaImage& image) {
    std::vector<std::uint8_t> scanlines;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        scanlines.push_back(0);
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const std::uint8_t* p = &image.rgba[(std::size_t{y} * image.width + x) * 4];
            scanlines.insert(scanlines.end(), p, p + 3);
        }
    }
    std::vector<std::uint8_t> zlib(compressBound(static_cast<uLong>(scanlines.size())));
    uLongf size = static_cast<uLongf>(zlib.size());
    if (compress2(zlib.data(), &size, scanlines.data(), static_cast<uLong>(scanlines.size()), 1) != Z_OK) return 0;
    return size;
}

TEST(PngWrite, PhotosAndGradientsComeOutNoLargerThanWithZlibsFastestLevel) {
    // Screens where few pixels repeat their neighbours: unfiltered, photos compress worse than zlib does.
    struct Case {
        std::string name;
        RgbaImage image;
    };
    const std::vector<Case> cases = {
        {"full-screen photo", photo(960, 600, 255)},
        {"page with a photo", page_with_photo(960, 600)},
        {"gradients", gradients(960, 600)},
    };
    for (const auto& c : cases)
        for (unsigned threads : {1u, 4u}) {
            SCOPED_TRACE(c.name + ", threads " + std::to_string(threads));
            const std::size_t zlib_size = zlib_fastest_size(c.image);
            ASSERT_NE(zlib_size, 0u);
            auto png = encode_png(c.image, threads);
            ASSERT_TRUE(png);
            const std::size_t chunks = 8 + (12 + 13) + 12 + 12;
            EXPECT_LE(png->size() - chunks, zlib_size);
        }
}

// The filter byte of every row of an opaque PNG as written: its IDAT data inflated.
std::vector<std::uint8_t> row_filters(const std::vector<std::uint8_t>& png, std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint8_t> idat;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::size_t length = std::size_t{png[at]} << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::memcmp(&png[at + 4], "IDAT", 4) == 0)
            idat.insert(idat.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        png.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
        at += 12 + length;
    }
    const std::size_t line = 1 + std::size_t{width} * 3;
    std::vector<std::uint8_t> raw(line * height);
    uLongf size = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &size, idat.data(), static_cast<uLong>(idat.size())) != Z_OK || size != raw.size())
        return {};
    std::vector<std::uint8_t> filters;
    for (std::uint32_t y = 0; y < height; ++y) filters.push_back(raw[y * line]);
    return filters;
}

TEST(PngWrite, PhotoRowsAreFilteredAndTextRowsAreNot) {
    // Dense text has few pixels that repeat a neighbour, like a photo, but filtered it loses the
    // repeats of its glyphs and grows by half; a photo unfiltered grows by a third.
    struct Case {
        std::string name;
        RgbaImage image;
        std::size_t min_filtered, max_filtered;  // rows
    };
    const std::vector<Case> cases = {
        {"dense text in many colours", dense_text(960, 600), 0, 0},
        {"desktop", desktop(960, 600, 255), 0, 0},
        {"full-screen photo", photo(960, 600, 255), 599, 599},  // all but the first
        {"page with a photo", page_with_photo(960, 600), 600 / 2 - 2, 600 / 2 + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto png = encode_png(c.image, 1);
        ASSERT_TRUE(png);
        const auto filters = row_filters(*png, c.image.width, c.image.height);
        ASSERT_EQ(filters.size(), c.image.height);
        const auto filtered =
            static_cast<std::size_t>(std::count_if(filters.begin(), filters.end(), [](auto f) { return f != 0; }));
        EXPECT_GE(filtered, c.min_filtered);
        EXPECT_LE(filtered, c.max_filtered);
    }
}

}  // namespace
}  // namespace velto::imaging
