#include "imaging/png_read.hpp"

#include <emmintrin.h>
#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace velto::imaging {

namespace {

constexpr std::array<std::uint8_t, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Larger images go to libpng, which has its own limits (and one side this long is no screen).
constexpr std::uint32_t max_side = 1u << 20;
// Deflate cannot expand data more than about 1032 times: a claimed size beyond that cannot be backed
// by the data at hand, so nothing is allocated for it.
constexpr std::uint64_t max_inflate_ratio = 1040;

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Metadata that leaves 8-bit RGB(A) pixels as they are in libpng's RGBA output. Colour-space chunks
// (gAMA, cHRM, iCCP) and transparency (tRNS) change that output, so they go to libpng.
bool harmless(std::string_view type) {
    return type == "sRGB" || type == "pHYs" || type == "tEXt" || type == "zTXt" || type == "iTXt" || type == "tIME";
}

struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned bpp = 0;  // bytes per pixel: 3 or 4
};

std::optional<Header> read_header(const std::uint8_t* d) {
    Header h{be32(d), be32(d + 4), 0};
    const std::uint8_t depth = d[8], colour = d[9], compression = d[10], filter = d[11], interlace = d[12];
    if (h.width == 0 || h.height == 0 || h.width > max_side || h.height > max_side) return std::nullopt;
    if (depth != 8 || (colour != 2 && colour != 6) || compression != 0 || filter != 0 || interlace != 0)
        return std::nullopt;
    h.bpp = colour == 2 ? 3 : 4;
    return h;
}

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Pixels are handled four bytes at a time in a 32-bit word (the fourth byte of an RGB pixel is
// whatever follows it and is overwritten with opaque alpha at the end).
std::uint32_t load(const std::uint8_t* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void store(std::uint8_t* p, std::uint32_t v) {
    std::memcpy(p, &v, 4);
}

// Bytewise sum modulo 256, no carries between bytes.
std::uint32_t add_bytes(std::uint32_t x, std::uint32_t y) {
    return ((x & 0x7F7F7F7Fu) + (y & 0x7F7F7F7Fu)) ^ ((x ^ y) & 0x80808080u);
}
// Bytewise floor((x + y) / 2).
std::uint32_t average_bytes(std::uint32_t x, std::uint32_t y) {
    return (x & y) + (((x ^ y) & 0xFEFEFEFEu) >> 1);
}

// The Paeth predictor on four bytes at once in 16-bit lanes: the neighbour nearest to a + b - c,
// ties going to a, then b.
std::uint32_t paeth(std::uint32_t raw, std::uint32_t a32, std::uint32_t b32, std::uint32_t c32) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(a32)), zero);
    const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(b32)), zero);
    const __m128i c = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(c32)), zero);
    const __m128i da = _mm_sub_epi16(b, c);    // p - a
    const __m128i db = _mm_sub_epi16(a, c);    // p - b
    const __m128i dc = _mm_add_epi16(da, db);  // p - c
    auto abs16 = [&](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    const __m128i pa = abs16(da), pb = abs16(db), pc = abs16(dc);
    const __m128i smallest = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
    auto pick = [](__m128i mask, __m128i yes, __m128i no) {
        return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
    };
    __m128i predictor = pick(_mm_cmpeq_epi16(pb, smallest), b, c);
    predictor = pick(_mm_cmpeq_epi16(pa, smallest), a, predictor);
    const __m128i out = _mm_add_epi8(_mm_packus_epi16(predictor, zero), _mm_cvtsi32_si128(static_cast<int>(raw)));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(out));
}

// Undoes one row's filter from the packed scanline `src` (bpp bytes a pixel, readable one byte past its
// end) into the RGBA row `dst`, whose row above is `up` (zeros for the first row). `dst` may lie below
// `src` in the same buffer: every pixel is read before it is written, and writes stay behind reads.
bool unfilter_row(std::uint8_t filter, const std::uint8_t* src, unsigned bpp, std::uint32_t width,
                  const std::uint8_t* up, std::uint8_t* dst) {
    const std::uint32_t alpha = bpp == 3 ? 0xFF000000u : 0;  // little-endian: byte 3 of the word
    std::uint32_t a = 0, c = 0;
    switch (filter) {
        case 0:
            if (bpp == 4) {
                std::memmove(dst, src, std::size_t{width} * 4);  // the row moves down in its own buffer
                return true;
            }
            for (std::uint32_t x = 0; x < width; ++x) store(dst + x * 4, load(src + x * 3) | alpha);
            return true;
        case 1:
            for (std::uint32_t x = 0; x < width; ++x) {
                a = add_bytes(load(src + x * bpp), a);
                store(dst + x * 4, a | alpha);
            }
            return true;
        case 2:
            for (std::uint32_t x = 0; x < width; ++x)
                store(dst + x * 4, add_bytes(load(src + x * bpp), load(up + x * 4)) | alpha);
            return true;
        case 3:
            for (std::uint32_t x = 0; x < width; ++x) {
                a = add_bytes(load(src + x * bpp), average_bytes(a, load(up + x * 4)));
                store(dst + x * 4, a | alpha);
            }
            return true;
        case 4:
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t b = load(up + x * 4);
                a = paeth(load(src + x * bpp), a, b, c);
                c = b;
                store(dst + x * 4, a | alpha);
            }
            return true;
        default:
            return false;
    }
}

}  // namespace

std::optional<RgbaImage> decode_plain_png(std::span<const std::uint8_t> bytes) {
    static_assert(std::endian::native == std::endian::little, "pixel words are read little-endian");
    const std::uint8_t* p = bytes.data();
    const std::size_t size = bytes.size();
    if (size < signature.size() || std::memcmp(p, signature.data(), signature.size()) != 0) return std::nullopt;

    std::optional<Header> header;
    std::vector<std::span<const std::uint8_t>> idat;
    std::size_t idat_bytes = 0;
    bool idat_ended = false;
    for (std::size_t pos = signature.size();;) {
        if (size - pos < 12) return std::nullopt;
        const std::uint32_t length = be32(p + pos);
        if (length > 0x7FFFFFFFu || length > size - pos - 12) return std::nullopt;
        const std::uint8_t* type = p + pos + 4;
        const std::uint8_t* data = type + 4;
        if (libdeflate_crc32(0, type, std::size_t{length} + 4) != be32(data + length)) return std::nullopt;
        const std::string_view name(reinterpret_cast<const char*>(type), 4);
        pos += std::size_t{length} + 12;
        if (!header) {
            if (name != "IHDR" || length != 13 || !(header = read_header(data))) return std::nullopt;
            continue;
        }
        if (name == "IDAT") {
            if (idat_ended) return std::nullopt;  // image data must be one run of chunks
            idat.emplace_back(data, length);
            idat_bytes += length;
            continue;
        }
        if (!idat.empty()) idat_ended = true;
        if (name == "IEND") break;
        if (!harmless(name)) return std::nullopt;
    }
    if (idat.empty()) return std::nullopt;

    const std::size_t line = std::size_t{header->width} * header->bpp;
    const std::uint64_t raw_size = std::uint64_t{line + 1} * header->height;
    if (raw_size > idat_bytes * max_inflate_ratio + 64) return std::nullopt;

    // One IDAT chunk is inflated where it lies; several are joined first.
    std::vector<std::uint8_t> joined;
    std::span<const std::uint8_t> stream = idat.front();
    if (idat.size() > 1) {
        joined.reserve(idat_bytes);
        for (auto chunk : idat) joined.insert(joined.end(), chunk.begin(), chunk.end());
        stream = joined;
    }
    // Inflated into the pixel buffer itself (another buffer of this size costs more in page faults than
    // the whole unfiltering): RGB scanlines at its end, RGBA ones at its start, so that writing row y as
    // RGBA never reaches scanline bytes not yet read. One byte of room past the data: pixels are read
    // four bytes at a time.
    const std::size_t out_line = std::size_t{header->width} * 4;
    const std::size_t out_size = out_line * header->height;
    const std::size_t raw_offset = out_size > raw_size ? out_size - raw_size : 0;
    RgbaImage image{header->width, header->height, {}};
    image.rgba.resize(std::max<std::size_t>(out_size, raw_size) + 1);
    std::uint8_t* buffer = image.rgba.data();
    {
        std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(libdeflate_alloc_decompressor());
        if (!inflater) return std::nullopt;
        // Without an out-count the call succeeds only when the stream fills the buffer exactly.
        if (libdeflate_zlib_decompress(inflater.get(), stream.data(), stream.size(), buffer + raw_offset, raw_size,
                                       nullptr) != LIBDEFLATE_SUCCESS)
            return std::nullopt;
    }
    const std::vector<std::uint8_t> zeros(out_line);
    for (std::uint32_t y = 0; y < header->height; ++y) {
        const std::uint8_t* src = buffer + raw_offset + (line + 1) * y;
        std::uint8_t* dst = buffer + out_line * y;
        const std::uint8_t* up = y == 0 ? zeros.data() : dst - out_line;
        if (!unfilter_row(src[0], src + 1, header->bpp, header->width, up, dst)) return std::nullopt;
    }
    image.rgba.resize(out_size);
    return image;
}

}  // namespace velto::imaging
