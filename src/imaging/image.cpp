#include "imaging/image.hpp"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "imaging/png_read.hpp"

namespace velto::imaging {

namespace {

struct PngImageGuard {
    png_image* image;
    ~PngImageGuard() { png_image_free(image); }
};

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
