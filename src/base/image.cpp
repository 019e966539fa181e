#include "base/image.hpp"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/png_read.hpp"
#include "base/threads.hpp"

namespace velto::imaging {

namespace {

// A screenshot is written as bands of rows compressed in parallel into one zlib stream: every band
// but the last ends with a full flush (byte-aligned, no back-references across it), so the raw deflate
// streams simply follow each other and the checksums combine.

// Fewer rows than this per band and a thread costs more than it saves.
constexpr std::uint32_t min_rows_per_band = 64;
// Rows handed to zlib per call: large enough to amortise the call, small enough to stay in cache.
constexpr std::uint32_t rows_per_chunk = 16;

struct Deflater {
    z_stream stream{};
    bool ready = false;
    Deflater() {
        // Level 1 without row filters: on screen content (flat colours, text) both faster and smaller
        // than the SUB or UP filter, and 3-5 times faster than level 6 with adaptive filters, whose
        // files are at most about a third smaller. Raw deflate: the zlib wrapper is written once.
        ready = deflateInit2(&stream, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    ~Deflater() {
        if (ready) deflateEnd(&stream);
    }
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
};

struct Band {
    std::vector<std::uint8_t> deflated;
    uLong adler = 1;
    std::size_t raw_length = 0;
    bool ok = false;
};

bool all_opaque(const RgbaImage& image) {
    const std::uint8_t* p = image.rgba.data();
    const std::uint8_t* end = p + image.rgba.size();
    std::uint8_t acc = 0xFF;
    for (p += 3; p < end; p += 4) acc &= *p;
    return acc == 0xFF;
}

// PNG scanlines of rows [first, last): filter byte 0, then RGB or RGBA bytes.
void scanlines(const RgbaImage& image, bool opaque, std::uint32_t first, std::uint32_t last, std::uint8_t* out) {
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    for (std::uint32_t row = first; row < last; ++row) {
        const std::uint8_t* p = image.rgba.data() + row * stride;
        *out++ = 0;
        if (!opaque) {
            std::memcpy(out, p, stride);
            out += stride;
            continue;
        }
        for (std::uint32_t x = 0; x < image.width; ++x, p += 4, out += 3) std::memcpy(out, p, 3);
    }
}

Band deflate_band(const RgbaImage& image, bool opaque, std::uint32_t first, std::uint32_t last, bool final_band) {
    Band band;
    Deflater deflater;
    if (!deflater.ready) return band;
    const std::size_t line = 1 + static_cast<std::size_t>(image.width) * (opaque ? 3 : 4);
    std::vector<std::uint8_t> raw(line * rows_per_chunk);
    band.deflated.resize(deflateBound(&deflater.stream, line * (last - first)) + 64);
    z_stream& z = deflater.stream;
    z.next_out = band.deflated.data();
    z.avail_out = static_cast<uInt>(band.deflated.size());
    for (std::uint32_t row = first; row < last; row += rows_per_chunk) {
        const std::uint32_t end = std::min(last, row + rows_per_chunk);
        const std::size_t length = line * (end - row);
        scanlines(image, opaque, row, end, raw.data());
        band.adler = adler32(band.adler, raw.data(), static_cast<uInt>(length));
        band.raw_length += length;
        z.next_in = raw.data();
        z.avail_in = static_cast<uInt>(length);
        const int flush = end < last ? Z_NO_FLUSH : (final_band ? Z_FINISH : Z_FULL_FLUSH);
        const int status = deflate(&z, flush);
        if (status == Z_STREAM_ERROR || z.avail_in != 0) return band;
        if (flush == Z_FINISH && status != Z_STREAM_END) return band;
    }
    band.deflated.resize(band.deflated.size() - z.avail_out);
    band.ok = true;
    return band;
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                   static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    out.insert(out.end(), bytes, bytes + 4);
}

// Length, type, data and the CRC of type and data. The data is appended by `fill`.
template <typename Fill>
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::size_t length, Fill fill) {
    put_u32(out, static_cast<std::uint32_t>(length));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    fill(out);
    put_u32(out, static_cast<std::uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

struct PngImageGuard {
    png_image* image;
    ~PngImageGuard() { png_image_free(image); }
};

}  // namespace

Sentence<std::vector<std::uint8_t>> encode_png(const RgbaImage& image, unsigned max_threads) {
    if (image.width == 0 || image.height == 0) return refuse("图像尺寸为零");
    if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return refuse("图像数据长度与尺寸不符");
    if (image.width > 0x7FFFFFFFu || image.height > 0x7FFFFFFFu) return refuse("图像尺寸过大");
    const bool opaque = all_opaque(image);

    const unsigned count = threads::band_count(image.height, max_threads, min_rows_per_band);
    std::vector<Band> bands(count);
    threads::run_bands(count, [&](unsigned i) {
        auto [first, last] = threads::band_rows(image.height, i, count);
        bands[i] = deflate_band(image, opaque, first, last, i + 1 == count);
    });
    std::size_t deflated = 0;
    uLong adler = bands[0].adler;
    for (std::size_t i = 0; i < bands.size(); ++i) {
        if (!bands[i].ok) return refuse("无法压缩 PNG 数据");
        deflated += bands[i].deflated.size();
        if (i > 0) adler = adler32_combine(adler, bands[i].adler, static_cast<z_off_t>(bands[i].raw_length));
    }
    const std::size_t idat = 2 + deflated + 4;
    if (idat > 0x7FFFFFFFu) return refuse("图像尺寸过大");

    std::vector<std::uint8_t> out;
    out.reserve(8 + 25 + 12 + idat + 12);
    static constexpr std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.insert(out.end(), signature, signature + 8);
    put_chunk(out, "IHDR", 13, [&](auto& o) {
        put_u32(o, image.width);
        put_u32(o, image.height);
        // 8 bits per sample; RGB or RGBA; deflate; adaptive filtering method; no interlace.
        const std::uint8_t rest[5] = {8, static_cast<std::uint8_t>(opaque ? 2 : 6), 0, 0, 0};
        o.insert(o.end(), rest, rest + 5);
    });
    put_chunk(out, "IDAT", idat, [&](auto& o) {
        o.push_back(0x78);  // deflate with a 32 KiB window
        o.push_back(0x01);  // fastest level; makes the header a multiple of 31
        for (const auto& band : bands) o.insert(o.end(), band.deflated.begin(), band.deflated.end());
        put_u32(o, static_cast<std::uint32_t>(adler));
    });
    put_chunk(out, "IEND", 0, [](auto&) {});
    return out;
}

namespace {

// Larger than any screen (an 8K screen is 33 M pixels); a header claiming more is not a screenshot.
constexpr std::uint64_t max_decoded_pixels = std::uint64_t{1} << 26;

// Every chunk's declared length fits in the bytes given. libpng allocates a text chunk's declared
// length before reading it, so a few bytes could otherwise ask for gigabytes.
bool chunks_fit(std::span<const std::uint8_t> bytes) {
    constexpr std::size_t signature = 8;
    std::size_t at = signature;
    while (at + 8 <= bytes.size()) {
        const std::uint64_t length = (std::uint64_t{bytes[at]} << 24) | (std::uint64_t{bytes[at + 1]} << 16) |
                                     (std::uint64_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (length + 12 > bytes.size() - at) return false;
        if (std::memcmp(bytes.data() + at + 4, "IEND", 4) == 0) return true;
        at += 12 + static_cast<std::size_t>(length);
    }
    return true;
}

}  // namespace

Sentence<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
    if (auto plain = decode_plain_png(bytes)) return std::move(*plain);
    if (!chunks_fit(bytes)) return refuse("PNG 数据不完整");
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    PngImageGuard guard{&png};
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return refuse(png.message);
    if (std::uint64_t{png.width} * png.height > max_decoded_pixels) return refuse("PNG 图像尺寸过大");
    png.format = PNG_FORMAT_RGBA;
    RgbaImage image{png.width, png.height, {}};
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) return refuse(png.message);
    return image;
}

}  // namespace velto::imaging
