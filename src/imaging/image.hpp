#pragma once
// In-memory RGBA images and their PNG form.

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"

namespace velto::imaging {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // row-major, 4 bytes per pixel, no padding
};

// PNG bytes, fast and small (every screenshot is uploaded, and re-encoded for the model). An image
// whose every pixel is opaque is written without its alpha channel; rows that hold a photo are
// filtered, the rest are not. Bands of rows are
// compressed on up to max_threads threads into the one zlib stream a PNG holds.
Sentence<std::vector<std::uint8_t>> encode_png(const RgbaImage& image, unsigned max_threads = 4);

// Decodes any PNG into 8-bit RGBA.
Sentence<RgbaImage> decode_png(std::span<const std::uint8_t> bytes);

}  // namespace velto::imaging
