// The PNG writer's deflate compressor on any bytes and any pixel and row distances: zlib inflates the
// stream back to exactly the input; and any pixels written as a PNG, in one band or several, decode to
// themselves.

#include "imaging/png_write.hpp"

#include <zlib.h>

#include <cstring>
#include <span>
#include <vector>

#include "fuzz_util.hpp"
#include "imaging/image.hpp"

using namespace velto;

namespace {

bool inflates_to(const std::vector<std::uint8_t>& deflated, std::span<const std::uint8_t> expected) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    std::vector<std::uint8_t> out(expected.size() + 1);
    z.next_in = const_cast<std::uint8_t*>(deflated.data());
    z.avail_in = static_cast<uInt>(deflated.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    const bool ok = status == Z_STREAM_END && z.avail_in == 0 && z.avail_out == 1 &&
                    std::memcmp(out.data(), expected.data(), expected.size()) == 0;
    inflateEnd(&z);
    return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    // Distances: none, a pixel of 1 to 8 bytes, or beyond what deflate reaches.
    const std::size_t pixel = data[0] % 10 == 9 ? 40000 : data[0] % 10;
    const std::size_t row = (std::size_t{data[1]} << 8 | data[2]) * (data[0] >= 128 ? 1 : 0);
    const std::span<const std::uint8_t> payload(data + 3, size - 3);

    const auto deflated = imaging::deflate_rows(payload, pixel, row);
    fuzz::check(inflates_to(deflated, payload), "the deflate stream does not inflate to its input");

    const std::uint32_t width = 1 + data[1] % 61;
    const std::uint32_t height = static_cast<std::uint32_t>(payload.size() / 4 / width);
    if (height == 0) return 0;
    imaging::RgbaImage image{width, height, {payload.begin(), payload.begin() + std::size_t{width} * height * 4}};
    // Opaque images are written as RGB, others as RGBA: the third byte picks.
    if (data[2] & 1)
        for (std::size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
    auto png = imaging::encode_png(image, 1 + data[2] % 4);
    if (!png) fuzz::broken("pixels do not encode");
    auto back = imaging::decode_png(*png);
    if (!back) fuzz::broken("an encoded image does not decode");
    fuzz::check(back->width == width && back->height == height && back->rgba == image.rgba,
                "the PNG round trip changed the image");
    return 0;
}
