#pragma once
// A screenshot made small enough for the Hub's model: at most 1280 px on its longer side,
// JPEG quality 70, as standard Base64 text.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/image.hpp"

namespace velto::computer_use {

inline constexpr std::uint32_t model_image_max_side = 1280;
inline constexpr int model_jpeg_quality = 70;
inline constexpr std::string_view model_media_type = "image/jpeg";

struct PreparedScreenshot {
    std::string image_base64;  // standard alphabet with "=" padding
    std::string media_type;    // always "image/jpeg"
    std::uint32_t image_width = 0;
    std::uint32_t image_height = 0;
    std::uint32_t screen_width = 0;  // the screenshot as captured, before scaling
    std::uint32_t screen_height = 0;
};

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

// The size the model is shown: unchanged when it fits, otherwise the longer side becomes the limit
// and the other side is rounded to the nearest pixel (never below 1).
ImageSize model_image_size(ImageSize screen, std::uint32_t max_side = model_image_max_side);

// Packed pixels: 3 (RGB) or 4 (RGBA) bytes per pixel, rows without padding.
struct PixelBuffer {
    ImageSize size;
    int channels = 4;
    std::vector<std::uint8_t> bytes;
};

// Triangle-filtered resize (desktop/resize.hpp), split into bands of output rows computed in parallel
// (the result is the same as one pass: every band uses the same precomputed weights).
Sentence<PixelBuffer> resize_pixels(std::span<const std::uint8_t> pixels, ImageSize from, int channels, ImageSize to,
                                    unsigned max_threads = 4);

// JPEG of packed RGB or RGBA pixels (alpha is ignored).
Sentence<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> pixels, ImageSize size, int channels,
                                                int quality);

// Standard Base64 with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// From captured pixels, without a PNG round trip.
Sentence<PreparedScreenshot> prepare_screenshot_for_model(const imaging::RgbaImage& screen);
// From PNG bytes as a screenshot file holds them.
Sentence<PreparedScreenshot> prepare_screenshot_for_model(std::span<const std::uint8_t> png);

}  // namespace velto::computer_use
