#pragma once
// A screenshot made small enough for the Hub's model: at most 1280 px on its longer side,
// JPEG quality 70, as standard Base64 text. The pixel work itself is the imaging layer's.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "imaging/image.hpp"
#include "imaging/pixels.hpp"

namespace velto::computer_use {

using imaging::ImageSize;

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

// The size the model is shown: unchanged when it fits, otherwise the longer side becomes the limit
// and the other side is rounded to the nearest pixel (never below 1).
ImageSize model_image_size(ImageSize screen, std::uint32_t max_side = model_image_max_side);

// Standard Base64 with padding.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// From captured pixels, without a PNG round trip.
Sentence<PreparedScreenshot> prepare_screenshot_for_model(const imaging::RgbaImage& screen);
// From PNG bytes as a screenshot file holds them.
Sentence<PreparedScreenshot> prepare_screenshot_for_model(std::span<const std::uint8_t> png);

}  // namespace velto::computer_use
