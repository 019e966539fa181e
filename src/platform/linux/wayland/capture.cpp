#include "platform/linux/wayland/capture.hpp"

#include <fmt/format.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>
#include <optional>

#include "base/unique_fd.hpp"
#include "wlr-screencopy-unstable-v1-client.h"

namespace velto::platform::wayland {

namespace {

// What the compositor offers for one frame and how the copy ended.
struct FrameState {
    std::optional<std::uint32_t> format;
    std::uint32_t width = 0, height = 0, stride = 0;
    std::uint32_t offered_format = 0;  // the last shared-memory format offered, for the message
    bool buffers_listed = false;       // buffer_done, or the shared-memory offer before version 3
    bool y_invert = false;
    bool ready = false;
    bool failed = false;
};

const zwlr_screencopy_frame_v1_listener frame_listener = {
    .buffer =
        [](void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t format, std::uint32_t width, std::uint32_t height,
           std::uint32_t stride) {
            auto* s = static_cast<FrameState*>(data);
            s->offered_format = format;
            if (!s->format && is_readable_format(format)) {
                s->format = format;
                s->width = width;
                s->height = height;
                s->stride = stride;
            }
            if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(frame)) < 3) s->buffers_listed = true;
        },
    .flags = [](void* data, zwlr_screencopy_frame_v1*,
                std::uint32_t flags) { static_cast<FrameState*>(data)->y_invert = (flags & 1u) != 0; },
    .ready = [](void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t,
                std::uint32_t) { static_cast<FrameState*>(data)->ready = true; },
    .failed = [](void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameState*>(data)->failed = true; },
    .damage = [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
    .linux_dmabuf = [](void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t, std::uint32_t) {},
    .buffer_done = [](void* data, zwlr_screencopy_frame_v1*) { static_cast<FrameState*>(data)->buffers_listed = true; },
};

struct FrameDeleter {
    void operator()(zwlr_screencopy_frame_v1* frame) const { zwlr_screencopy_frame_v1_destroy(frame); }
};

}  // namespace

bool is_readable_format(std::uint32_t format) {
    return format == shm_argb8888 || format == shm_xrgb8888 || format == shm_abgr8888 || format == shm_xbgr8888;
}

Sentence<imaging::RgbaImage> to_rgba(std::span<const std::uint8_t> pixels, std::uint32_t format, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t stride, bool y_invert) {
    if (!is_readable_format(format)) return refuse(fmt::format("不支持的像素格式 0x{:08x}", format));
    if (width == 0 || height == 0) return refuse("屏幕画面是空的");
    if (stride < std::uint64_t{width} * 4 || pixels.size() < std::uint64_t{stride} * height)
        return refuse("屏幕画面的缓冲区不完整");
    imaging::RgbaImage out{width, height, {}};
    out.rgba.resize(std::size_t{width} * height * 4);
    // Little-endian words: 0xAARRGGBB for the *RGB formats, 0xAABBGGRR (already RGBA in memory) for *BGR.
    const bool swap = format == shm_argb8888 || format == shm_xrgb8888;
    std::uint8_t* dst = out.rgba.data();
    for (std::uint32_t row = 0; row < height; ++row) {
        std::uint32_t from = y_invert ? height - 1 - row : row;
        const std::uint8_t* src = pixels.data() + std::size_t{from} * stride;
        for (std::uint32_t col = 0; col < width; ++col, dst += 4) {
            std::uint32_t p = 0;
            std::memcpy(&p, src + std::size_t{col} * 4, 4);
            std::uint32_t q =
                swap ? 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu) : (p | 0xFF000000u);
            std::memcpy(dst, &q, 4);
        }
    }
    return out;
}

// One shared-memory buffer the compositor copies into: the memory, the pool and the buffer.
class ScreenCopier::Buffer {
public:
    Buffer(wl_shm* shm, std::uint32_t format, std::uint32_t width, std::uint32_t height, std::uint32_t stride)
        : format_(format), width_(width), height_(height), stride_(stride), size_(std::size_t{stride} * height) {
        UniqueFd fd(::memfd_create("velto-screen", MFD_CLOEXEC));
        if (!fd.valid() || ::ftruncate(fd.get(), static_cast<off_t>(size_)) != 0) return;
        void* memory = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
        if (memory == MAP_FAILED) return;
        memory_ = static_cast<std::uint8_t*>(memory);
        pool_ = wl_shm_create_pool(shm, fd.get(), static_cast<std::int32_t>(size_));
        buffer_ =
            wl_shm_pool_create_buffer(pool_, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                      static_cast<std::int32_t>(stride), format);
    }
    ~Buffer() {
        if (buffer_ != nullptr) wl_buffer_destroy(buffer_);
        if (pool_ != nullptr) wl_shm_pool_destroy(pool_);
        if (memory_ != nullptr) ::munmap(memory_, size_);
    }
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;

    bool ready() const { return buffer_ != nullptr; }
    bool fits(const FrameState& s) const {
        return s.format == format_ && s.width == width_ && s.height == height_ && s.stride == stride_;
    }
    wl_buffer* get() const { return buffer_; }
    std::span<const std::uint8_t> pixels() const { return {memory_, size_}; }

private:
    std::uint32_t format_, width_, height_, stride_;
    std::size_t size_;
    std::uint8_t* memory_ = nullptr;
    wl_shm_pool* pool_ = nullptr;
    wl_buffer* buffer_ = nullptr;
};

ScreenCopier::ScreenCopier(Connection& connection) : connection_(connection) {}
ScreenCopier::~ScreenCopier() = default;

Sentence<imaging::RgbaImage> ScreenCopier::capture(std::string_view output_name) {
    if (connection_.screencopy_manager() == nullptr)
        return refuse(fmt::format("Wayland 合成器不支持屏幕拷贝（{}）", screencopy_global));
    if (connection_.shm() == nullptr) return refuse("Wayland 合成器不提供共享内存（wl_shm）");
    wl_output* output = connection_.output_proxy(output_name);
    if (output == nullptr) return refuse(fmt::format("找不到输出 {}", output_name));

    FrameState state;
    std::unique_ptr<zwlr_screencopy_frame_v1, FrameDeleter> frame(
        zwlr_screencopy_manager_v1_capture_output(connection_.screencopy_manager(), 0, output));
    zwlr_screencopy_frame_v1_add_listener(frame.get(), &frame_listener, &state);
    if (auto offered = connection_.dispatch_until([&] { return state.buffers_listed || state.failed; }); !offered)
        return std::unexpected(offered.error());
    if (state.failed) return refuse(fmt::format("Wayland 合成器未能拷贝输出 {} 的画面", output_name));
    if (!state.format)
        return refuse(fmt::format("Wayland 合成器只提供不支持的像素格式 0x{:08x}", state.offered_format));

    if (!buffer_ || !buffer_->fits(state)) {
        buffer_.reset();  // the old buffer goes before a new one is made
        buffer_ = std::make_unique<Buffer>(connection_.shm(), *state.format, state.width, state.height, state.stride);
        if (!buffer_->ready()) {
            buffer_.reset();
            return refuse("无法为屏幕画面建立共享内存");
        }
    }
    zwlr_screencopy_frame_v1_copy(frame.get(), buffer_->get());
    if (auto copied = connection_.dispatch_until([&] { return state.ready || state.failed; }); !copied) {
        buffer_.reset();  // the compositor may still write into it: never reuse it
        return std::unexpected(copied.error());
    }
    if (state.failed) return refuse(fmt::format("Wayland 合成器未能拷贝输出 {} 的画面", output_name));
    return to_rgba(buffer_->pixels(), *state.format, state.width, state.height, state.stride, state.y_invert);
}

}  // namespace velto::platform::wayland
