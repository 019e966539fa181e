// PNG decoding (chunk checksums mended first): any bytes decode or are refused; a decoded image has exactly its pixels,
// and encoding it again decodes to the same image.

#include <zlib.h>

#include <cstring>
#include <span>
#include <vector>

#include "fuzz_util.hpp"
#include "imaging/image.hpp"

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

// Mutations almost never keep the chunk checksums right, so libpng would refuse nearly every input
// at the first chunk: write the right CRC into every whole chunk before decoding.
std::vector<std::uint8_t> with_chunk_crcs(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    for (std::size_t at = 8; at + 12 <= bytes.size();) {
        std::size_t length =
            (std::size_t{bytes[at]} << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
        if (length > bytes.size() - at - 12) break;
        uLong crc = crc32(0L, bytes.data() + at + 4, static_cast<uInt>(length + 4));
        for (int i = 0; i < 4; ++i) bytes[at + 8 + length + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
        at += length + 12;
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (declares_huge_image(data, size)) return 0;
    const auto bytes = with_chunk_crcs(data, size);
    auto image = imaging::decode_png(bytes);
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
