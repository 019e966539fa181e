#include "desktop/image.hpp"

#include <png.h>

#include <csetjmp>
#include <string>

namespace velto::desktop {

namespace {

struct WriteState {
    std::vector<std::uint8_t>* out = nullptr;
    std::string error;
};

void on_write(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    state->out->insert(state->out->end(), data, data + length);
}

void on_flush(png_structp) {}

void on_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
    state->error = message != nullptr ? message : "libpng error";
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

struct PngWriteHandle {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriteHandle() {
        if (png != nullptr) png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    }
};

bool all_opaque(const RgbaImage& image) {
    const std::uint8_t* p = image.rgba.data();
    const std::uint8_t* end = p + image.rgba.size();
    std::uint8_t acc = 0xFF;
    for (p += 3; p < end; p += 4) acc &= *p;
    return acc == 0xFF;
}

// Kept free of objects with destructors: libpng leaves it with longjmp on error.
bool write_png(png_structp png, png_infop info, const RgbaImage& image, bool opaque) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_IHDR(png, info, image.width, image.height, 8, opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Fast settings: a screenshot is sent once. On screen content (flat colours, text) zlib level 1 without
    // row filters is both faster and smaller than with the SUB or UP filter, and 3-5 times faster than
    // level 6 with adaptive filters, whose files are at most about a third smaller.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);  // drops the alpha byte of each pixel
    const std::size_t stride = static_cast<std::size_t>(image.width) * 4;
    for (std::uint32_t row = 0; row < image.height; ++row)
        png_write_row(png, const_cast<png_bytep>(image.rgba.data() + row * stride));
    png_write_end(png, nullptr);
    return true;
}

struct PngImageGuard {
    png_image* image;
    ~PngImageGuard() { png_image_free(image); }
};

}  // namespace

Sentence<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) {
    if (image.width == 0 || image.height == 0) return refuse("图像尺寸为零");
    if (image.rgba.size() != static_cast<std::size_t>(image.width) * image.height * 4)
        return refuse("图像数据长度与尺寸不符");
    std::vector<std::uint8_t> out;
    // Screenshots compress to a fraction of their raw size; reserve a guess to avoid most reallocations.
    out.reserve(image.rgba.size() / 4);
    WriteState state{&out, {}};
    PngWriteHandle handle;
    handle.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning);
    if (handle.png == nullptr) return refuse("无法创建 PNG 编码器");
    handle.info = png_create_info_struct(handle.png);
    if (handle.info == nullptr) return refuse("无法创建 PNG 编码器");
    png_set_write_fn(handle.png, &state, on_write, on_flush);
    if (!write_png(handle.png, handle.info, image, all_opaque(image))) return refuse(state.error);
    return out;
}

Sentence<RgbaImage> decode_png(std::span<const std::uint8_t> bytes) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    PngImageGuard guard{&png};
    if (!png_image_begin_read_from_memory(&png, bytes.data(), bytes.size())) return refuse(png.message);
    png.format = PNG_FORMAT_RGBA;
    RgbaImage image{png.width, png.height, {}};
    image.rgba.resize(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, image.rgba.data(), 0, nullptr)) return refuse(png.message);
    return image;
}

}  // namespace velto::desktop
