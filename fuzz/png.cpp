// PNG decoding: any bytes decode or are refused; a decoded image has exactly its pixels, and encoding
// it again decodes to the same image.

#include <span>

#include "base/image.hpp"
#include "fuzz_util.hpp"

using namespace velto;

namespace {

// The decoder serves our own captures and icons: headers declaring huge images only test the
// allocator, so they are skipped (IHDR width and height are big-endian at bytes 16..23).
bool declares_huge_image(const std::uint8_t* data, std::size_t size) {
    if (size < 24) return false;
    auto be32 = [&](std::size_t at) {
        return (std::uint64_t{data[at]} << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3];
    };
    return be32(16) * be32(20) > (std::uint64_t{1} << 22);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (declares_huge_image(data, size)) return 0;
    auto image = imaging::decode_png(std::span<const std::uint8_t>(data, size));
    if (!image) return 0;
    fuzz::check(image->rgba.size() == std::size_t{image->width} * image->height * 4, "pixel buffer size");
    if (image->width == 0 || image->height == 0) return 0;

    for (unsigned threads : {1u, 3u}) {
        auto encoded = imaging::encode_png(*image, threads);
        if (!encoded) fuzz::broken("a decoded image does not encode");
        auto back = imaging::decode_png(*encoded);
        if (!back) fuzz::broken("an encoded image does not decode");
        fuzz::check(back->width == image->width && back->height == image->height && back->rgba == image->rgba,
                    "the PNG round trip changed the image");
    }
    return 0;
}
