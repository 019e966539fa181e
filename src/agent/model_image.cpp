#include "agent/model_image.hpp"

#include <openssl/evp.h>

#include <algorithm>
#include <cmath>

#include "imaging/jpeg.hpp"
#include "imaging/resize.hpp"

namespace velto::computer_use {

namespace {

// Bands of output rows in parallel: a second core halves the resize, more add little.
constexpr unsigned resize_threads = 4;

bool well_formed(const imaging::RgbaImage& image) {
    return imaging::packed_pixels(image.rgba, {image.width, image.height}, 4);
}

Sentence<PreparedScreenshot> encode_for_model(std::span<const std::uint8_t> pixels, ImageSize shown, int channels,
                                              ImageSize screen) {
    auto jpeg = imaging::encode_jpeg(pixels, shown, channels, model_jpeg_quality);
    if (!jpeg) return refuse("无法压缩截图");
    if (jpeg->empty()) return refuse("截图是空的");
    return PreparedScreenshot{
        base64_encode(*jpeg), std::string(model_media_type), shown.width, shown.height, screen.width, screen.height};
}

}  // namespace

ImageSize model_image_size(ImageSize screen, std::uint32_t max_side) {
    const std::uint32_t longer = std::max(screen.width, screen.height);
    if (longer <= max_side) return screen;
    auto shorter_side = [&](std::uint32_t side) {
        double scaled = std::round(static_cast<double>(side) * max_side / longer);
        return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(scaled));
    };
    if (screen.width >= screen.height) return {max_side, shorter_side(screen.height)};
    return {shorter_side(screen.width), max_side};
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (bytes.empty()) return out;
    // EVP_EncodeBlock writes a terminating NUL after the text, hence the one byte of room.
    out.resize(out.size() + 1);
    int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

Sentence<PreparedScreenshot> prepare_screenshot_for_model(const imaging::RgbaImage& screen) {
    if (!well_formed(screen)) return refuse("无法读取截图");
    const ImageSize captured{screen.width, screen.height};
    const ImageSize shown = model_image_size(captured);
    if (shown == captured) return encode_for_model(screen.rgba, captured, 4, captured);
    // The resize drops alpha as it writes, so the encoder reads packed RGB.
    auto resized = imaging::resize_rgba_to_rgb(screen.rgba, captured, shown, resize_threads);
    if (!resized) return refuse("无法压缩截图");
    return encode_for_model(resized->bytes, shown, 3, captured);
}

Sentence<PreparedScreenshot> prepare_screenshot_for_model(std::span<const std::uint8_t> png) {
    auto decoded = imaging::decode_png(png);
    if (!decoded || !well_formed(*decoded)) return refuse("无法读取截图");
    return prepare_screenshot_for_model(*decoded);
}

}  // namespace velto::computer_use
