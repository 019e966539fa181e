#pragma once
// A fast reader for the PNGs screenshots come as: 8-bit RGB or RGBA, not interlaced, with nothing but
// image data and plain metadata. Anything else, or anything that looks wrong, is left to libpng.

#include <optional>
#include <span>

#include "imaging/image.hpp"

namespace velto::imaging {

// The pixels as RGBA, or nothing when the file is not one this reader takes or is not well formed
// (every chunk length, CRC, the zlib stream and its checksum, the filter bytes are checked).
std::optional<RgbaImage> decode_plain_png(std::span<const std::uint8_t> bytes);

}  // namespace velto::imaging
