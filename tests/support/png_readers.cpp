#include "png_readers.hpp"

#include <png.h>

#include <memory>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>
#pragma GCC diagnostic pop

namespace velto::testing {

std::optional<imaging::RgbaImage> read_with_libpng(const std::vector<std::uint8_t>& bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return std::nullopt;
    png.format = PNG_FORMAT_RGBA;
    imaging::RgbaImage image{png.width, png.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(png))};
    const bool ok = png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr) != 0;
    png_image_free(&png);
    if (!ok) return std::nullopt;
    return image;
}

std::optional<imaging::RgbaImage> read_with_stb(const std::vector<std::uint8_t>& bytes, int* channels) {
    int w = 0, h = 0, in_file = 0;
    std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
        stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &in_file, 4), stbi_image_free);
    if (!pixels) return std::nullopt;
    if (channels != nullptr) *channels = in_file;
    const auto size = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    return imaging::RgbaImage{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                              std::vector<std::uint8_t>(pixels.get(), pixels.get() + size)};
}

const char* stb_failure() {
    return stbi_failure_reason();
}

}  // namespace velto::testing
