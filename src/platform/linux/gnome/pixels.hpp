#pragma once
// Frames of a screen-cast stream turned into the RGBA images the screenshot and model paths read.

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/error.hpp"
#include "imaging/image.hpp"

namespace velto::platform::gnome {

// The 32-bit layouts a compositor offers, named by their bytes in memory ("x" is padding).
enum class PixelLayout { BGRx, BGRA, RGBx, RGBA, xRGB, ARGB, xBGR, ABGR };

// Copies a frame of `stride` bytes per row into opaque RGBA, padding alpha included. Refuses a
// frame whose rows do not fit the bytes given.
Sentence<imaging::RgbaImage> to_rgba(std::span<const std::uint8_t> frame, std::uint32_t width, std::uint32_t height,
                                     std::size_t stride, PixelLayout layout);

}  // namespace velto::platform::gnome
