#include "imaging/jpeg.hpp"

#include <turbojpeg.h>

#include <memory>

namespace velto::imaging {

namespace {

struct TjHandleDeleter {
    void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjHandleDeleter>;

struct TjBufferDeleter {
    void operator()(unsigned char* buffer) const { tjFree(buffer); }
};
using TjBuffer = std::unique_ptr<unsigned char, TjBufferDeleter>;

}  // namespace

Sentence<std::vector<std::uint8_t>> encode_jpeg(std::span<const std::uint8_t> pixels, ImageSize size, int channels,
                                                int quality) {
    if (!packed_pixels(pixels, size, channels)) return refuse("图像尺寸无效");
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

}  // namespace velto::imaging
