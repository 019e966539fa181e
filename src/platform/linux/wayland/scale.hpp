#pragma once
// Bringing a scaled output's pixels to its size in pointer positions. Pure.

#include <cstdint>

#include "imaging/image.hpp"

namespace velto::platform::wayland {

// Each target pixel is the average of the source pixels it covers (whole and partly covered ones
// weighted by their share), so text stays legible when a 2x output is halved.
imaging::RgbaImage scale_to(const imaging::RgbaImage& image, std::uint32_t width, std::uint32_t height);

}  // namespace velto::platform::wayland
