#include "platform/linux/gnome/frame_reader.hpp"

#include <fmt/format.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <span>

#include "platform/linux/gnome/pixels.hpp"

namespace velto::platform::gnome {

namespace {

struct LoopDestroy {
    void operator()(pw_loop* loop) const { pw_loop_destroy(loop); }
};
struct ContextDestroy {
    void operator()(pw_context* context) const { pw_context_destroy(context); }
};
struct CoreDisconnect {
    void operator()(pw_core* core) const { pw_core_disconnect(core); }
};
struct StreamDestroy {
    void operator()(pw_stream* stream) const { pw_stream_destroy(stream); }
};

std::optional<PixelLayout> layout_of(spa_video_format format) {
    switch (format) {
        case SPA_VIDEO_FORMAT_BGRx:
            return PixelLayout::BGRx;
        case SPA_VIDEO_FORMAT_BGRA:
            return PixelLayout::BGRA;
        case SPA_VIDEO_FORMAT_RGBx:
            return PixelLayout::RGBx;
        case SPA_VIDEO_FORMAT_RGBA:
            return PixelLayout::RGBA;
        case SPA_VIDEO_FORMAT_xRGB:
            return PixelLayout::xRGB;
        case SPA_VIDEO_FORMAT_ARGB:
            return PixelLayout::ARGB;
        case SPA_VIDEO_FORMAT_xBGR:
            return PixelLayout::xBGR;
        case SPA_VIDEO_FORMAT_ABGR:
            return PixelLayout::ABGR;
        default:
            return std::nullopt;
    }
}

// One stream's wait for its first frame.
struct Capture {
    pw_stream* stream = nullptr;
    spa_hook listener{};
    std::optional<PixelLayout> layout;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::optional<Sentence<imaging::RgbaImage>> result;
};

void on_state_changed(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* capture = static_cast<Capture*>(data);
    if (state == PW_STREAM_STATE_ERROR && !capture->result)
        capture->result = refuse(fmt::format("屏幕画面的数据流出错（{}）", error ? error : "未知原因"));
}

void on_param_changed(void* data, std::uint32_t id, const spa_pod* param) {
    auto* capture = static_cast<Capture*>(data);
    if (id != SPA_PARAM_Format || param == nullptr) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    capture->layout = layout_of(info.format);
    capture->width = info.size.width;
    capture->height = info.size.height;

    // Memory the process can map: no GPU buffers, which would need a renderer to read.
    std::uint8_t buffer[256];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_dataType,
        SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    pw_stream_update_params(capture->stream, params, 1);
}

void on_process(void* data) {
    auto* capture = static_cast<Capture*>(data);
    pw_buffer* buffer = pw_stream_dequeue_buffer(capture->stream);
    if (buffer == nullptr) return;
    spa_buffer* frame = buffer->buffer;
    // Buffers that carry only cursor updates or damaged data are skipped; the next frame follows.
    if (!capture->result && frame->n_datas > 0 && capture->layout && frame->datas[0].data != nullptr) {
        const spa_data& plane = frame->datas[0];
        const spa_chunk& chunk = *plane.chunk;
        if (chunk.size > 0 && (chunk.flags & SPA_CHUNK_FLAG_CORRUPTED) == 0 && chunk.offset < plane.maxsize) {
            const std::size_t stride = chunk.stride > 0 ? static_cast<std::size_t>(chunk.stride)
                                                        : static_cast<std::size_t>(capture->width) * 4;
            std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(plane.data) + chunk.offset,
                                                plane.maxsize - chunk.offset);
            capture->result = to_rgba(bytes, capture->width, capture->height, stride, *capture->layout);
        }
    }
    pw_stream_queue_buffer(capture->stream, buffer);
}

const pw_stream_events stream_events = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = on_state_changed;
    events.param_changed = on_param_changed;
    events.process = on_process;
    return events;
}();

}  // namespace

struct FrameReader::State {
    std::unique_ptr<pw_loop, LoopDestroy> loop;
    std::unique_ptr<pw_context, ContextDestroy> context;
    std::unique_ptr<pw_core, CoreDisconnect> core;
    ~State() {
        // The connection before its context, the context before its loop.
        core.reset();
        context.reset();
        loop.reset();
    }
};

Sentence<FrameReader> FrameReader::connect(std::optional<int> remote_fd) {
    static std::once_flag initialised;
    std::call_once(initialised, [] { pw_init(nullptr, nullptr); });

    auto state = std::make_unique<State>();
    state->loop.reset(pw_loop_new(nullptr));
    if (!state->loop) {
        if (remote_fd) close(*remote_fd);
        return refuse("无法连接屏幕画面服务（PipeWire）");
    }
    state->context.reset(pw_context_new(state->loop.get(), nullptr, 0));
    if (!state->context) {
        if (remote_fd) close(*remote_fd);
        return refuse("无法连接屏幕画面服务（PipeWire）");
    }
    state->core.reset(remote_fd ? pw_context_connect_fd(state->context.get(), *remote_fd, nullptr, 0)
                                : pw_context_connect(state->context.get(), nullptr, 0));
    if (!state->core) return refuse("无法连接屏幕画面服务（PipeWire）：服务没有运行");
    return FrameReader(std::move(state));
}

FrameReader::FrameReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
FrameReader::FrameReader(FrameReader&&) noexcept = default;
FrameReader& FrameReader::operator=(FrameReader&&) noexcept = default;
FrameReader::~FrameReader() = default;

Sentence<imaging::RgbaImage> FrameReader::read_frame(std::uint32_t node_id, std::chrono::milliseconds limit) {
    Capture capture;
    std::unique_ptr<pw_stream, StreamDestroy> stream(
        pw_stream_new(state_->core.get(), "velto-hand capture",
                      pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
                                        "Screen", nullptr)));
    if (!stream) return refuse("无法打开屏幕画面的数据流");
    capture.stream = stream.get();
    pw_stream_add_listener(stream.get(), &capture.listener, &stream_events, &capture);

    spa_rectangle default_size{1280, 800}, min_size{1, 1}, max_size{16384, 16384};
    spa_fraction default_rate{30, 1}, min_rate{0, 1}, max_rate{1000, 1};
    std::uint8_t buffer[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                               SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB,
                               SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&default_size, &min_size, &max_size),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&default_rate, &min_rate, &max_rate)));

    const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
    if (pw_stream_connect(stream.get(), PW_DIRECTION_INPUT, node_id, flags, params, 1) < 0)
        return refuse("无法连接屏幕画面的数据流");

    pw_loop* loop = state_->loop.get();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    pw_loop_enter(loop);
    while (!capture.result) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pw_loop_iterate(loop, static_cast<int>(std::min<std::int64_t>(left.count(), 50)));
    }
    pw_loop_leave(loop);
    spa_hook_remove(&capture.listener);
    stream.reset();
    if (!capture.result) return refuse("屏幕画面没有按时送达");
    if (!capture.layout && !*capture.result) return refuse("屏幕画面的像素格式不受支持");
    return std::move(*capture.result);
}

}  // namespace velto::platform::gnome
