#include "agent/model_image.hpp"

#include <openssl/evp.h>
#include <turbojpeg.h>

#include <cmath>
#include <memory>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb_image_resize.h>
#pragma GCC diagnostic pop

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

bool well_formed(const desktop::RgbaImage& image) {
    return image.width > 0 && image.height > 0 &&
           image.rgba.size() == static_cast<std::size_t>(image.width) * image.height * 4;
}

Sentence<PreparedScreenshot> encode_for_model(const desktop::RgbaImage& shown, ImageSize screen) {
    auto jpeg = encode_jpeg(shown, model_jpeg_quality);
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

Sentence<desktop::RgbaImage> resize_rgba(const desktop::RgbaImage& image, ImageSize size) {
    if (!well_formed(image) || size.width == 0 || size.height == 0) return refuse("图像尺寸无效");
    if (image.width == size.width && image.height == size.height) return image;
    desktop::RgbaImage out{size.width, size.height, {}};
    out.rgba.resize(static_cast<std::size_t>(size.width) * size.height * 4);
    // Screen pixels are treated as plain values (no sRGB round trip) and the alpha byte as one more
    // channel: a screenshot is opaque, and the model only needs a faithful, cheap reduction.
    int ok = stbir_resize(image.rgba.data(), static_cast<int>(image.width), static_cast<int>(image.height),
                          static_cast<int>(image.width * 4), out.rgba.data(), static_cast<int>(size.width),
                          static_cast<int>(size.height), static_cast<int>(size.width * 4), STBIR_TYPE_UINT8, 4,
                          STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE,
                          STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
    if (ok == 0) return refuse("无法缩放截图");
    return out;
}

Sentence<std::vector<std::uint8_t>> encode_jpeg(const desktop::RgbaImage& image, int quality) {
    if (!well_formed(image)) return refuse("图像尺寸无效");
    TjHandle handle(tjInitCompress());
    if (!handle) return refuse(tjGetErrorStr());
    unsigned char* raw = nullptr;
    unsigned long length = 0;
    int status =
        tjCompress2(handle.get(), image.rgba.data(), static_cast<int>(image.width), static_cast<int>(image.width * 4),
                    static_cast<int>(image.height), TJPF_RGBA, &raw, &length, TJSAMP_420, quality, 0);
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

Sentence<PreparedScreenshot> prepare_screenshot_for_model(const desktop::RgbaImage& screen) {
    if (!well_formed(screen)) return refuse("无法读取截图");
    const ImageSize captured{screen.width, screen.height};
    const ImageSize shown = model_image_size(captured);
    if (shown == captured) return encode_for_model(screen, captured);
    auto resized = resize_rgba(screen, shown);
    if (!resized) return refuse("无法压缩截图");
    return encode_for_model(*resized, captured);
}

Sentence<PreparedScreenshot> prepare_screenshot_for_model(std::span<const std::uint8_t> png) {
    auto decoded = desktop::decode_png(png);
    if (!decoded || !well_formed(*decoded)) return refuse("无法读取截图");
    return prepare_screenshot_for_model(*decoded);
}

}  // namespace velto::computer_use
