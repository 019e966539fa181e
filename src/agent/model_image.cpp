#include "agent/model_image.hpp"

#include <openssl/evp.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <system_error>
#include <thread>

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

// Fewer rows than this per band and a thread costs more than it saves.
constexpr std::uint32_t min_rows_per_band = 100;

std::size_t byte_count(ImageSize size, int channels) {
    return static_cast<std::size_t>(size.width) * size.height * static_cast<std::size_t>(channels);
}

bool well_formed(const desktop::RgbaImage& image) {
    return image.width > 0 && image.height > 0 && image.rgba.size() == byte_count({image.width, image.height}, 4);
}

bool well_formed(std::span<const std::uint8_t> pixels, ImageSize size, int channels) {
    return size.width > 0 && size.height > 0 && (channels == 3 || channels == 4) &&
           pixels.size() == byte_count(size, channels);
}

// Output rows [first, last) of the whole resize. The vertical offset places the band inside the
// full output, so every band uses the same filter weights as a single pass would.
bool resize_band(std::span<const std::uint8_t> pixels, ImageSize from, int channels, ImageSize to, std::uint8_t* out,
                 std::uint32_t first, std::uint32_t last) {
    const float x_scale = static_cast<float>(to.width) / static_cast<float>(from.width);
    const float y_scale = static_cast<float>(to.height) / static_cast<float>(from.height);
    return stbir_resize_subpixel(
               pixels.data(), static_cast<int>(from.width), static_cast<int>(from.height),
               static_cast<int>(from.width) * channels, out + static_cast<std::size_t>(first) * to.width * channels,
               static_cast<int>(to.width), static_cast<int>(last - first), static_cast<int>(to.width) * channels,
               STBIR_TYPE_UINT8, channels, STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP, STBIR_EDGE_CLAMP,
               STBIR_FILTER_TRIANGLE, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr, x_scale, y_scale, 0.0f,
               static_cast<float>(first)) != 0;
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
    if (!well_formed(pixels, from, channels) || to.width == 0 || to.height == 0) return refuse("图像尺寸无效");
    PixelBuffer out{to, channels, std::vector<std::uint8_t>(byte_count(to, channels))};

    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    const unsigned bands = std::max(1u, std::min({max_threads, hardware, to.height / min_rows_per_band}));
    std::atomic<bool> ok = true;
    auto run_band = [&](unsigned band) {
        const std::uint32_t first = static_cast<std::uint32_t>(std::uint64_t{to.height} * band / bands);
        const std::uint32_t last = static_cast<std::uint32_t>(std::uint64_t{to.height} * (band + 1) / bands);
        if (!resize_band(pixels, from, channels, to, out.bytes.data(), first, last)) ok = false;
    };
    {
        std::vector<std::jthread> helpers;
        helpers.reserve(bands - 1);
        for (unsigned band = 1; band < bands; ++band) {
            try {
                helpers.emplace_back(run_band, band);
            } catch (const std::system_error&) {
                run_band(band);  // no thread to spare: this band on the calling thread
            }
        }
        run_band(0);
    }
    if (!ok) return refuse("无法缩放截图");
    return out;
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

Sentence<PreparedScreenshot> prepare_screenshot_for_model(const desktop::RgbaImage& screen) {
    if (!well_formed(screen)) return refuse("无法读取截图");
    const ImageSize captured{screen.width, screen.height};
    const ImageSize shown = model_image_size(captured);
    if (shown == captured) return encode_for_model(screen.rgba, captured, 4, captured);
    // The alpha byte goes through the resize as one more channel: dropping it first would cost a
    // single-threaded pass over the full screen, more than the banded resize spends on it.
    auto resized = resize_pixels(screen.rgba, captured, 4, shown);
    if (!resized) return refuse("无法压缩截图");
    return encode_for_model(resized->bytes, shown, 4, captured);
}

Sentence<PreparedScreenshot> prepare_screenshot_for_model(std::span<const std::uint8_t> png) {
    auto decoded = desktop::decode_png(png);
    if (!decoded || !well_formed(*decoded)) return refuse("无法读取截图");
    return prepare_screenshot_for_model(*decoded);
}

}  // namespace velto::computer_use
