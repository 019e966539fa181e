#include "platform/linux/gnome/pixels.hpp"

#include <bit>
#include <cstring>

namespace velto::platform::gnome {

namespace {

struct Offsets {
    int r, g, b;
};

Offsets offsets_of(PixelLayout layout) {
    switch (layout) {
        case PixelLayout::BGRx:
        case PixelLayout::BGRA:
            return {2, 1, 0};
        case PixelLayout::RGBx:
        case PixelLayout::RGBA:
            return {0, 1, 2};
        case PixelLayout::xRGB:
        case PixelLayout::ARGB:
            return {1, 2, 3};
        case PixelLayout::xBGR:
        case PixelLayout::ABGR:
            return {3, 2, 1};
    }
    return {0, 1, 2};
}

}  // namespace

Sentence<imaging::RgbaImage> to_rgba(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                                     std::size_t stride, PixelLayout layout) {
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    if (width == 0 || height == 0 || stride < row_bytes || frame.size() < stride * (height - 1) + row_bytes)
        return refuse("屏幕画面的数据不完整");

    imaging::RgbaImage out{width, height, {}};
    out.rgba.resize(row_bytes * height);
    std::uint8_t* dst = out.rgba.data();
    const bool bgr_word =
        std::endian::native == std::endian::little && (layout == PixelLayout::BGRx || layout == PixelLayout::BGRA);
    const Offsets at = offsets_of(layout);
    for (std::uint32_t row = 0; row < height; ++row) {
        const std::uint8_t* src = frame.data() + stride * row;
        if (bgr_word) {
            // The common layout: 0xXXRRGGBB as a little-endian word becomes 0xFFBBGGRR; whole-word
            // shuffles let the compiler vectorise the row.
            for (std::uint32_t col = 0; col < width; ++col, dst += 4) {
                std::uint32_t p = 0;
                std::memcpy(&p, src + col * 4, 4);
                const std::uint32_t q = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
                std::memcpy(dst, &q, 4);
            }
            continue;
        }
        for (std::uint32_t col = 0; col < width; ++col, dst += 4) {
            const std::uint8_t* p = src + col * 4;
            dst[0] = p[at.r];
            dst[1] = p[at.g];
            dst[2] = p[at.b];
            dst[3] = 0xFF;
        }
    }
    return out;
}

}  // namespace velto::platform::gnome
