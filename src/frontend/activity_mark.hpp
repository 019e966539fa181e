#pragma once
// The tray icon's "in use" variant: the application icon with a coloured dot in its lower right
// corner, ringed in white so that it reads on dark and light panels alike.

#include <cstdint>

#include "imaging/image.hpp"

namespace velto::frontend {

// The dot's colour (RGB), a warm red that panels rarely use for their own icons.
inline constexpr std::uint32_t activity_mark_rgb = 0xE8453C;

// The icon with the mark drawn over it; the same size. The dot's diameter is about half the side.
imaging::RgbaImage with_activity_mark(imaging::RgbaImage icon);

}  // namespace velto::frontend
