#pragma once
// PNG decoders that share no code with ours, to check that the files we write are standard and not
// merely readable by our own reader: libpng's simplified reader (inflating through zlib) and
// stb_image (with its own inflater).

#include <cstdint>
#include <optional>
#include <vector>

#include "imaging/image.hpp"

namespace velto::testing {

std::optional<imaging::RgbaImage> read_with_libpng(const std::vector<std::uint8_t>& bytes);

// The channels the file itself has (3 without alpha, 4 with) go to *channels when asked for.
std::optional<imaging::RgbaImage> read_with_stb(const std::vector<std::uint8_t>& bytes, int* channels = nullptr);

// Why stb_image refused the last file.
const char* stb_failure();

}  // namespace velto::testing
