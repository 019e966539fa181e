#pragma once
// Reading back what the client sent: Base64 text and JPEG pixels.

#include <cstdint>
#include <string>
#include <vector>

namespace velto::testing {

std::vector<std::uint8_t> base64_decode(const std::string& text);

struct JpegPixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
};
// Empty when the bytes are not a JPEG.
JpegPixels decode_jpeg(const std::vector<std::uint8_t>& jpeg);

}  // namespace velto::testing
