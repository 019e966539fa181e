#pragma once
// The application icon built into the program: a square PNG with alpha (a white "V" on blue).

#include <cstddef>
#include <span>

namespace velto::frontend {

std::span<const unsigned char> app_icon_png();

}  // namespace velto::frontend
