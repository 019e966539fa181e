#include "agent/model_image.hpp"

#include <openssl/evp.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "agent/resize.hpp"

namespace velto::computer_use {

namespace {

struct TjHandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjHandleDeleter>;

struct TjBufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjBufferDeleter>;

// Bands of output rows in parallel: a second core halves the resize, more add little.
constexpr unsigned resize_threads = 4;

std::size_t byte_count(ImageSize size, int channels) {
    return static_cast<std::size_t>(size.width) * size.height * static_cast<std::size_t>(channels);
}

bool well_formed(const imaging::RgbaImage& image) {
    return image.width > 0 && image.height > 0 && image.rgba.size() == byte_count({image.width, image.height}, 4);
}

bool well_formed(std::span<const std::uint8_t> pixels, ImageSize size, int channels) {
    return size.width > 0 && size.height > 0 && (channels == 3 || channels == 4) &&
           pixels.size() == byte_count(size, channels);
}

Sentence<PixelBuffer> resize_packed(std::span<const std::uint8_t> pixels, ImageSize from, int channels, ImageSize to,
                                    int out_channels, unsigned max_threads) {
    if (!well_formed(pixels, from, channels) || to.width == 0 || to.height == 0) return refuse("图像尺寸无效");
    PixelBuffer out{to, out_channels, std::vector<std::uint8_t>(byte_count(to, out_channels))};
    const computer_use::PixelView view{pixels.data(), from.width, from.height,
                                       static_cast<std::size_t>(from.width) * static_cast<std::size_t>(channels),
                                       channels};
    if (!computer_use::resize_triangle(view, out.bytes.data(), to.width, to.height, out_channels, max_threads))
        return refuse("无法缩放截图");
    return out;
}

Sentence<PreparedScreenshot> encode_for_model(std::span<const std::uint8_t> pixels, ImageSize shown, int channels,
                                              ImageSize screen) {
    auto jpeg = encode_jpeg(pixels, shown, channels, model_jpeg_quality);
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

Sentence<PixelBuffer> resize_pixels(std::span<const std::uint8_t> pixels, ImageSize from, int channels, ImageSize to,
                                    unsigned max_threads) {
    return resize_packed(pixels, from, channels, to, channels, max_threads);
}

Sentence<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> pixels, ImageSize size, int channels,
                                                int quality) {
    if (!well_formed(pixels, size, channels)) return refuse("图像尺寸无效");
    TjHandle handle(tjInitCompress());
    if (!handle) return refuse(tjGetErrorStr());
    unsigned char* raw = nullptr;
    unsigned long length = 0;
    int status = tjCompress2(handle.get(), pixels.data(), static_cast<int>(size.width),
                             static_cast<int>(size.width) * channels, static_cast<int>(size.height),
                             channels == 3 ? TJPF_RGB : TJPF_RGBA, &raw, &length, TJSAMP_420, quality, 0);
    TjBuffer buffer(raw);
    if (status != 0) return refuse(tjGetErrorStr2(handle.get()));
    return std::vector<std::uint8_t>(buffer.get(), buffer.get() + length);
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
    auto resized = resize_packed(screen.rgba, captured, 4, shown, 3, resize_threads);
    if (!resized) return refuse("无法压缩截图");
    return encode_for_model(resized->bytes, shown, 3, captured);
}

Sentence<PreparedScreenshot> prepare_screenshot_for_model(std::span<const std::uint8_t> png) {
    auto decoded = imaging::decode_png(png);
    if (!decoded || !well_formed(*decoded)) return refuse("无法读取截图");
    return prepare_screenshot_for_model(*decoded);
}

}  // namespace velto::computer_use
