#pragma once
// JPEG encoding of packed pixels (libjpeg-turbo).

#include <cstdint>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "imaging/pixels.hpp"

namespace velto::imaging {

// JPEG of packed RGB or RGBA pixels (alpha is ignored), 4:2:0 chroma.
Sentence<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> pixels, ImageSize size, int channels,
                                                int quality);

}  // namespace velto::imaging
