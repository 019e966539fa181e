#include "platform/linux/gnome/frame_reader.hpp"

#include <fmt/format.h>
#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <span>

#include "platform/linux/gnome/pixels.hpp"
#include "platform/linux/gnome/start_timeline.hpp"

namespace velto::platform::gnome {

namespace {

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

// Buffers of a whole screen each: one kept as the newest frame, one the compositor fills, one spare.
// More only cost the compositor memory and the first frame time to set them up.
constexpr int buffer_count = 3;

// One connected stream. Its fields are written on the loop's thread and read under the loop's lock.
struct Watched {
    pw_thread_loop* loop = nullptr;
    pw_stream* stream = nullptr;
    spa_hook listener{};
    std::optional<PixelLayout> layout;
    bool format_known = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The newest complete frame, kept out of the compositor's hands until a newer one arrives.
    pw_buffer* newest = nullptr;
    std::optional<std::string> failure;
    // Whether a frame with anything but black in it came (for the start's breakdown).
    bool picture_seen = false;
};

// Whether a frame shows anything: a sample of its bytes is not all zero.
bool has_picture(const pw_buffer* buffer) {
    const spa_data& plane = buffer->buffer->datas[0];
    const auto* bytes = static_cast<const std::uint8_t*>(plane.data) + plane.chunk->offset;
    const std::size_t size = std::min<std::size_t>(plane.chunk->size, plane.maxsize - plane.chunk->offset);
    for (std::size_t at = 0; at < size; at += 4093)
        if (bytes[at] != 0) return true;
    return false;
}

bool complete(const Watched& watched, const pw_buffer* buffer) {
    const spa_buffer* frame = buffer->buffer;
    if (frame->n_datas == 0 || frame->datas[0].data == nullptr || !watched.format_known) return false;
    const spa_chunk& chunk = *frame->datas[0].chunk;
    // Buffers that carry only cursor updates, or damaged data, are not frames.
    return chunk.size > 0 && (chunk.flags & SPA_CHUNK_FLAG_CORRUPTED) == 0 && chunk.offset < frame->datas[0].maxsize;
}

void on_state_changed(void* data, pw_stream_state, pw_stream_state state, const char* error) {
    auto* watched = static_cast<Watched*>(data);
    start_timeline::mark(std::string("stream ") + pw_stream_state_as_string(state));
    if (state == PW_STREAM_STATE_ERROR && !watched->failure)
        watched->failure = fmt::format("屏幕画面的数据流出错（{}）", error ? error : "未知原因");
    pw_thread_loop_signal(watched->loop, false);
}

void on_param_changed(void* data, std::uint32_t id, const spa_pod* param) {
    auto* watched = static_cast<Watched*>(data);
    if (id != SPA_PARAM_Format || param == nullptr) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(param, &info) < 0) return;
    start_timeline::mark("format");
    watched->layout = layout_of(info.format);
    watched->format_known = true;
    watched->width = info.size.width;
    watched->height = info.size.height;
    if (!watched->layout) {
        watched->failure = "屏幕画面的像素格式不受支持";
        pw_thread_loop_signal(watched->loop, false);
    }

    // Memory the process can map: no GPU buffers, which would need a renderer to read.
    std::uint8_t buffer[256];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
    const spa_pod* params[1];
    params[0] = static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&builder, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                                   SPA_POD_CHOICE_RANGE_Int(buffer_count, 2, buffer_count), SPA_PARAM_BUFFERS_dataType,
                                   SPA_POD_CHOICE_FLAGS_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))));
    pw_stream_update_params(watched->stream, params, 1);
}

void on_process(void* data) {
    auto* watched = static_cast<Watched*>(data);
    bool fresh = false;
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(watched->stream)) {
        start_timeline::mark("first buffer");
        if (!complete(*watched, buffer)) {
            pw_stream_queue_buffer(watched->stream, buffer);
            continue;
        }
        start_timeline::mark("first complete buffer");
        if (!watched->picture_seen && has_picture(buffer)) {
            watched->picture_seen = true;
            start_timeline::mark("first picture");
        }
        if (watched->newest != nullptr) pw_stream_queue_buffer(watched->stream, watched->newest);
        watched->newest = buffer;
        fresh = true;
    }
    if (fresh) pw_thread_loop_signal(watched->loop, false);
}

void on_add_buffer(void*, pw_buffer*) {
    start_timeline::mark("buffers added");
}

const pw_stream_events stream_events = [] {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = on_state_changed;
    events.param_changed = on_param_changed;
    events.process = on_process;
    events.add_buffer = on_add_buffer;
    return events;
}();

// Holds the loop's lock for a scope.
class Locked {
public:
    explicit Locked(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
    ~Locked() { pw_thread_loop_unlock(loop_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pw_thread_loop* loop_;
};

}  // namespace

// PipeWire's loop and context, made at the first need and kept for the life of the process: making them
// (reading the configuration, loading modules) cost about 20 ms of a screenshot's start on one core,
// and idle they hold no connection. Null when they cannot be made.
struct SharedLoop {
    pw_thread_loop* loop;
    pw_context* context;
};

const SharedLoop* shared_loop() {
    static const SharedLoop* const made = []() -> const SharedLoop* {
        pw_init(nullptr, nullptr);
        pw_thread_loop* loop = pw_thread_loop_new("velto-capture", nullptr);
        if (loop == nullptr) return nullptr;
        // The buffers are only read: pinning each whole-screen buffer in memory (PipeWire's default, made
        // for audio) cost about 12 ms a buffer before the stream could start.
        pw_context* context =
            pw_context_new(pw_thread_loop_get_loop(loop), pw_properties_new("mem.allow-mlock", "false", nullptr), 0);
        if (context == nullptr) {
            pw_thread_loop_destroy(loop);
            return nullptr;
        }
        if (pw_thread_loop_start(loop) < 0) {
            pw_context_destroy(context);
            pw_thread_loop_destroy(loop);
            return nullptr;
        }
        return new SharedLoop{loop, context};
    }();
    return made;
}

struct FrameReader::State {
    pw_thread_loop* loop = nullptr;
    pw_core* core = nullptr;
    std::map<std::uint32_t, std::unique_ptr<Watched>> streams;

    // The loop runs on for the next reader.
    ~State() {
        if (loop == nullptr) return;
        Locked lock(loop);
        for (auto& [node, watched] : streams) {
            spa_hook_remove(&watched->listener);
            if (watched->newest != nullptr) pw_stream_queue_buffer(watched->stream, watched->newest);
            pw_stream_destroy(watched->stream);
        }
        if (core) pw_core_disconnect(core);
    }

    // Connects a stream to the node; called with the lock held.
    Sentence<Watched*> watch(std::uint32_t node) {
        if (auto found = streams.find(node); found != streams.end()) return found->second.get();
        auto watched = std::make_unique<Watched>();
        watched->loop = loop;
        watched->stream = pw_stream_new(core, "velto-hand capture",
                                        pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                          PW_KEY_MEDIA_ROLE, "Screen", nullptr));
        if (watched->stream == nullptr) return refuse("无法打开屏幕画面的数据流");
        pw_stream_add_listener(watched->stream, &watched->listener, &stream_events, watched.get());

        spa_rectangle default_size{1280, 800}, min_size{1, 1}, max_size{16384, 16384};
        spa_fraction default_rate{30, 1}, min_rate{0, 1}, max_rate{1000, 1};
        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof(buffer));
        const spa_pod* params[1];
        params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
            &builder, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType,
            SPA_POD_Id(SPA_MEDIA_TYPE_video), SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
            SPA_FORMAT_VIDEO_format,
            SPA_POD_CHOICE_ENUM_Id(9, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA,
                                   SPA_VIDEO_FORMAT_RGBx, SPA_VIDEO_FORMAT_RGBA, SPA_VIDEO_FORMAT_xRGB,
                                   SPA_VIDEO_FORMAT_ARGB, SPA_VIDEO_FORMAT_xBGR, SPA_VIDEO_FORMAT_ABGR),
            SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&default_size, &min_size, &max_size),
            SPA_FORMAT_VIDEO_framerate, SPA_POD_CHOICE_RANGE_Fraction(&default_rate, &min_rate, &max_rate)));
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS);
        start_timeline::mark("stream connect");
        if (pw_stream_connect(watched->stream, PW_DIRECTION_INPUT, node, flags, params, 1) < 0) {
            spa_hook_remove(&watched->listener);
            pw_stream_destroy(watched->stream);
            return refuse("无法连接屏幕画面的数据流");
        }
        Watched* out = watched.get();
        streams.emplace(node, std::move(watched));
        return out;
    }
};

Sentence<FrameReader> FrameReader::connect(std::optional<int> remote_fd) {
    start_timeline::mark("PipeWire connecting");
    const SharedLoop* shared = shared_loop();
    if (shared == nullptr) {
        if (remote_fd) close(*remote_fd);
        return refuse("无法连接屏幕画面服务（PipeWire）");
    }
    auto state = std::make_unique<State>();
    state->loop = shared->loop;
    Locked lock(state->loop);
    state->core = remote_fd ? pw_context_connect_fd(shared->context, *remote_fd, nullptr, 0)
                            : pw_context_connect(shared->context, nullptr, 0);
    if (state->core == nullptr) return refuse("无法连接屏幕画面服务（PipeWire）：服务没有运行");
    start_timeline::mark("PipeWire connected");
    return FrameReader(std::move(state));
}

FrameReader::FrameReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
FrameReader::FrameReader(FrameReader&&) noexcept = default;
FrameReader& FrameReader::operator=(FrameReader&&) noexcept = default;
FrameReader::~FrameReader() = default;

Sentence<imaging::RgbaImage> FrameReader::read_frame(std::uint32_t node_id, std::chrono::milliseconds limit) {
    Locked lock(state_->loop);
    auto watched = state_->watch(node_id);
    if (!watched) return std::unexpected(watched.error());
    Watched& w = **watched;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (w.newest == nullptr && !w.failure) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        timespec until{};
        pw_thread_loop_get_time(state_->loop, &until, std::min<std::int64_t>(left.count(), 100) * SPA_NSEC_PER_MSEC);
        pw_thread_loop_timed_wait_full(state_->loop, &until);
    }
    if (w.failure) return refuse(*w.failure);
    if (w.newest == nullptr) return refuse("屏幕画面没有按时送达");

    start_timeline::mark("frame picked");
    const spa_data& plane = w.newest->buffer->datas[0];
    const spa_chunk& chunk = *plane.chunk;
    const std::size_t stride =
        chunk.stride > 0 ? static_cast<std::size_t>(chunk.stride) : static_cast<std::size_t>(w.width) * 4;
    std::span<const std::uint8_t> bytes(static_cast<const std::uint8_t*>(plane.data) + chunk.offset,
                                        plane.maxsize - chunk.offset);
    auto image = to_rgba(bytes, w.width, w.height, stride, *w.layout);
    start_timeline::finish("frame converted");
    return image;
}

}  // namespace velto::platform::gnome
