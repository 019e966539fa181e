#pragma once
// Packed 8-bit pixels in one of the two layouts the image path uses: RGB or RGBA, rows without padding.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velto::imaging {

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

// 3 (RGB) or 4 (RGBA) bytes per pixel, rows without padding.
struct PixelBuffer {
    ImageSize size;
    int channels = 4;
    std::vector<std::uint8_t> bytes;
};

inline std::size_t packed_bytes(ImageSize size, int channels) {
    return static_cast<std::size_t>(size.width) * size.height * static_cast<std::size_t>(channels);
}

// A non-empty image of 3 or 4 channels whose bytes are exactly its packed pixels.
inline bool packed_pixels(std::span<const std::uint8_t> pixels, ImageSize size, int channels) {
    return size.width > 0 && size.height > 0 && (channels == 3 || channels == 4) &&
           pixels.size() == packed_bytes(size, channels);
}

}  // namespace velto::imaging
