#pragma once
// Screenshots of one output through a wlroots compositor's screen copy, into shared memory, as RGBA.

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "imaging/image.hpp"
#include "platform/linux/wayland/connection.hpp"

namespace velto::platform::wayland {

// Pixel layouts a compositor may fill a shared-memory buffer with (wl_shm format codes).
inline constexpr std::uint32_t shm_argb8888 = 0;
inline constexpr std::uint32_t shm_xrgb8888 = 1;
inline constexpr std::uint32_t shm_abgr8888 = 0x34324241;
inline constexpr std::uint32_t shm_xbgr8888 = 0x34324258;

bool is_readable_format(std::uint32_t format);

// The rows of a 32-bit buffer as opaque RGBA, top row first (a y-inverted buffer is read bottom up).
// Fails for another format or a buffer too small for its rows.
Sentence<imaging::RgbaImage> to_rgba(std::span<const std::uint8_t> pixels, std::uint32_t format, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t stride, bool y_invert);

// Copies outputs on one connection through one shared-memory buffer, kept while the copier lives (a
// computer-use task captures every step) and remade only when the size or format changes. Must go
// before the connection it reads from.
class ScreenCopier {
public:
    explicit ScreenCopier(Connection& connection);
    ~ScreenCopier();
    ScreenCopier(const ScreenCopier&) = delete;
    ScreenCopier& operator=(const ScreenCopier&) = delete;

    // The output's pixels at its full resolution, without the pointer.
    Sentence<imaging::RgbaImage> capture(std::string_view output_name);

private:
    class Buffer;
    Connection& connection_;
    std::unique_ptr<Buffer> buffer_;
};

}  // namespace velto::platform::wayland
