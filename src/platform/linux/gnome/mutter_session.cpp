#include "platform/linux/gnome/mutter_session.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <thread>

#include "base/files.hpp"
#include "base/unique_fd.hpp"
#include "platform/linux/glib/glib_ptr.hpp"
#include "platform/linux/gnome/private_bus.hpp"
#include "platform/linux/gnome/seat_watch.hpp"
#include "platform/linux/gnome/start_timeline.hpp"

namespace velto::platform::gnome {

namespace {

constexpr const char* remote_desktop_bus = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* remote_desktop_path = "/org/gnome/Mutter/RemoteDesktop";
constexpr const char* remote_desktop_iface = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* rd_session_iface = "org.gnome.Mutter.RemoteDesktop.Session";
constexpr const char* screen_cast_bus = "org.gnome.Mutter.ScreenCast";
constexpr const char* screen_cast_path = "/org/gnome/Mutter/ScreenCast";
constexpr const char* screen_cast_iface = "org.gnome.Mutter.ScreenCast";
constexpr const char* sc_session_iface = "org.gnome.Mutter.ScreenCast.Session";
constexpr const char* stream_iface = "org.gnome.Mutter.ScreenCast.Stream";

constexpr auto streams_limit = std::chrono::seconds(5);
// A clipboard owner that takes longer than this to hand over its content is not waited for.
constexpr int clipboard_read_timeout_ms = 1000;
constexpr std::size_t clipboard_max_bytes = 16u << 20;
constexpr std::size_t clipboard_max_types = 8;
// The compositor's refusal of a clipboard read while its previous one is still ending.
constexpr const char* read_in_parallel_error = "org.freedesktop.DBus.Error.LimitsExceeded";
constexpr auto read_again_after = std::chrono::milliseconds(2);
// Turns of the compositor's main loop let pass before a session that offered the clipboard stops: one
// was enough in every run measured, against a loss in most runs with none.
constexpr int clipboard_copy_turns = 3;
// The screen-cast cursor modes: the pointer is not drawn into the picture, as on the other desktops.
constexpr std::uint32_t cursor_hidden = 0;

struct Stream {
    std::string connector;
    std::string path;
    std::optional<std::uint32_t> node;
};

// Reads until the writer closes, within the time and size limits.
std::optional<std::string> read_all(int fd) {
    std::string out;
    char chunk[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(clipboard_read_timeout_ms);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        const ssize_t got = ::read(fd, chunk, sizeof(chunk));
        if (got < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return std::nullopt;
        }
        if (got == 0) return out;
        out.append(chunk, static_cast<std::size_t>(got));
        if (out.size() > clipboard_max_bytes) return std::nullopt;
    }
}

}  // namespace

struct MutterSession::State {
    std::optional<PrivateBus> bus;
    std::string rd_path;
    std::string sc_path;
    std::vector<Stream> streams;
    bool started = false;
    bool closed = false;
    bool settled = false;

    // Clipboard: what this session offers, the types the current owner offers, and the reads served.
    bool clipboard_enabled = false;
    ClipboardContent offered;
    std::vector<std::string> owner_types;
    bool owner_known = false;
    bool owner_is_self = false;
    std::uint32_t reads = 0;

    SessionSeat seat;
    HeldInputs held;

    // The method and parameters of the press or release of one key or button.
    static std::pair<const char*, GVariant*> input_call(HeldInputs::Kind kind, std::uint32_t code, bool pressed) {
        switch (kind) {
            case HeldInputs::Kind::Button:
                return {"NotifyPointerButton",
                        g_variant_new("(ib)", static_cast<std::int32_t>(code), pressed ? TRUE : FALSE)};
            case HeldInputs::Kind::Keysym:
                return {"NotifyKeyboardKeysym", g_variant_new("(ub)", code, pressed ? TRUE : FALSE)};
            case HeldInputs::Kind::Keycode:
                break;
        }
        return {"NotifyKeyboardKeycode", g_variant_new("(ub)", code, pressed ? TRUE : FALSE)};
    }

    Sentence<void> send(HeldInputs::Kind kind, std::uint32_t code, bool pressed) {
        auto [method, parameters] = input_call(kind, code, pressed);
        return notify(method, parameters);
    }

    Sentence<void> change(HeldInputs::Kind kind, std::uint32_t code, bool pressed) {
        return held.change(kind, code, pressed, [&] { return send(kind, code, pressed); });
    }

    // The press is not waited for: the release's answer comes after it, and a refused press shows in it.
    Sentence<void> tap(HeldInputs::Kind kind, std::uint32_t code) {
        if (closed) return refuse("桌面已经结束了这次远程操作");
        (void)held.change(kind, code, true, [&]() -> Sentence<void> {
            auto [method, parameters] = input_call(kind, code, true);
            bus->post(remote_desktop_bus, rd_path, rd_session_iface, method, parameters);
            return {};
        });
        return change(kind, code, false);
    }

    void release_held() {
        held.release_all([this](HeldInputs::Kind kind, std::uint32_t code) { (void)send(kind, code, false); });
    }

    // The bus closes after this: its subscriptions go with it.
    ~State() {
        release_held();
        if (bus && !rd_path.empty() && !closed) {
            if (clipboard_enabled) let_clipboard_copy_finish();
            // Waited for: the next session must find the seat without this one's devices.
            (void)call(remote_desktop_bus, rd_path, rd_session_iface, "Stop", nullptr);
        }
    }

    // Whether the compositor answers a call on the session.
    bool answers() {
        return bool(call(remote_desktop_bus, rd_path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", rd_session_iface, "SessionId")));
    }

    // The compositor stores its own copy of what the session offered a few turns of its main loop after
    // the last byte was served, and that copy is what serves the clipboard once the session has stopped:
    // stopped before, the user's clipboard was lost (seen under load after a lone paste). Each answered
    // call is at least one turn.
    void let_clipboard_copy_finish() {
        for (int turn = 0; turn < clipboard_copy_turns; ++turn)
            if (!answers()) return;
    }

    Sentence<glib::VariantPtr> call(const char* destination, const std::string& path, const char* iface,
                                    const char* method, GVariant* parameters, GUnixFDList** out_fds = nullptr) {
        return bus->call(destination, path, iface, method, parameters, out_fds);
    }

    Sentence<void> notify(const char* method, GVariant* parameters) {
        if (closed) {
            g_variant_unref(g_variant_ref_sink(parameters));
            return refuse("桌面已经结束了这次远程操作");
        }
        auto reply = call(remote_desktop_bus, rd_path, rd_session_iface, method, parameters);
        if (!reply) return std::unexpected(reply.error());
        return {};
    }

    void pump(std::chrono::milliseconds limit, const std::function<bool()>& done) { bus->pump(limit, done); }

    void subscribe(const char* sender, const char* iface, const char* member, const std::string& path,
                   GDBusSignalCallback callback) {
        (void)bus->subscribe(sender, iface, member, path, callback, this);
    }

    // A pipe the clipboard's content in the type comes through; nullopt when it is not offered in it.
    std::optional<UniqueFd> open_clipboard_read(const std::string& type) {
        // The compositor ends its side of a read a moment after the last byte has come through, and
        // refuses the next read until then: on a busy desktop some types of the clipboard were lost.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(clipboard_read_timeout_ms);
        for (;;) {
            GUnixFDList* raw_fds = nullptr;
            auto reply = bus->try_call(remote_desktop_bus, rd_path, rd_session_iface, "SelectionRead",
                                       g_variant_new("(s)", type.c_str()), &raw_fds);
            glib::ObjectPtr<GUnixFDList> fds(raw_fds);
            if (reply && fds) {
                gint32 handle = -1;
                g_variant_get(reply->get(), "(h)", &handle);
                UniqueFd fd(g_unix_fd_list_get(fds.get(), handle, nullptr));
                if (fd.get() < 0) return std::nullopt;
                return fd;
            }
            if (reply || reply.error().error_name != read_in_parallel_error ||
                std::chrono::steady_clock::now() >= deadline)
                return std::nullopt;
            std::this_thread::sleep_for(read_again_after);
        }
    }

    void serve_transfer(const std::string& mime, std::uint32_t serial) {
        auto found = std::find_if(offered.by_type.begin(), offered.by_type.end(),
                                  [&](const auto& entry) { return entry.first == mime; });
        GUnixFDList* raw_fds = nullptr;
        auto reply = call(remote_desktop_bus, rd_path, rd_session_iface, "SelectionWrite", g_variant_new("(u)", serial),
                          &raw_fds);
        glib::ObjectPtr<GUnixFDList> fds(raw_fds);
        bool written = false;
        if (reply && fds) {
            gint32 handle = -1;
            g_variant_get(reply->get(), "(h)", &handle);
            UniqueFd fd(g_unix_fd_list_get(fds.get(), handle, nullptr));
            if (fd.get() >= 0)
                written = found != offered.by_type.end() && bool(files::write_all(fd.get(), found->second));
        }
        (void)call(remote_desktop_bus, rd_path, rd_session_iface, "SelectionWriteDone",
                   g_variant_new("(ub)", serial, written ? TRUE : FALSE));
        if (written) ++reads;
    }
};

MutterSession::MutterSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
MutterSession::~MutterSession() = default;

Sentence<std::unique_ptr<MutterSession>> MutterSession::open(std::span<const MonitorState> monitors) {
    return open([&]() -> Sentence<std::vector<MonitorState>> { return std::vector(monitors.begin(), monitors.end()); });
}

Sentence<std::unique_ptr<MutterSession>> MutterSession::open(const MonitorsSource& monitor_source) {
    // Watched from before the session adds its devices, to see whether the seat had any of its own.
    auto seat = SeatWatch::connect();
    start_timeline::mark("seat watched");
    auto state = std::make_unique<State>();
    auto bus = PrivateBus::open("桌面");
    if (!bus) return std::unexpected(bus.error());
    start_timeline::mark("bus opened");
    state->bus.emplace(std::move(*bus));

    auto created = state->call(remote_desktop_bus, remote_desktop_path, remote_desktop_iface, "CreateSession", nullptr);
    if (!created) return std::unexpected(created.error());
    start_timeline::mark("CreateSession");
    const gchar* rd_path = nullptr;
    g_variant_get(created->get(), "(&o)", &rd_path);
    state->rd_path = rd_path;

    auto id_reply = state->call(remote_desktop_bus, state->rd_path, "org.freedesktop.DBus.Properties", "Get",
                                g_variant_new("(ss)", rd_session_iface, "SessionId"));
    if (!id_reply) return std::unexpected(id_reply.error());
    glib::VariantPtr boxed(g_variant_get_child_value(id_reply->get(), 0));
    glib::VariantPtr session_id(g_variant_get_variant(boxed.get()));
    if (!g_variant_is_of_type(session_id.get(), G_VARIANT_TYPE_STRING)) return refuse("桌面返回的远程会话编号格式不对");
    start_timeline::mark("SessionId");

    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "remote-desktop-session-id",
                          g_variant_new_string(g_variant_get_string(session_id.get(), nullptr)));
    auto cast = state->call(screen_cast_bus, screen_cast_path, screen_cast_iface, "CreateSession",
                            g_variant_new("(a{sv})", &options));
    if (!cast) return std::unexpected(cast.error());
    start_timeline::mark("ScreenCast.CreateSession");
    const gchar* sc_path = nullptr;
    g_variant_get(cast->get(), "(&o)", &sc_path);
    state->sc_path = sc_path;

    auto monitors = monitor_source();
    if (!monitors) return std::unexpected(monitors.error());
    for (const auto& monitor : *monitors) {
        GVariantBuilder stream_options;
        g_variant_builder_init(&stream_options, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&stream_options, "{sv}", "cursor-mode", g_variant_new_uint32(cursor_hidden));
        auto recorded = state->call(screen_cast_bus, state->sc_path, sc_session_iface, "RecordMonitor",
                                    g_variant_new("(sa{sv})", monitor.connector.c_str(), &stream_options));
        if (!recorded) return std::unexpected(recorded.error());
        const gchar* stream_path = nullptr;
        g_variant_get(recorded->get(), "(&o)", &stream_path);
        state->streams.push_back(Stream{monitor.connector, stream_path, std::nullopt});
    }
    start_timeline::mark("RecordMonitor");

    State* self = state.get();
    for (auto& stream : state->streams) {
        state->subscribe(screen_cast_bus, stream_iface, "PipeWireStreamAdded", stream.path,
                         [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                            GVariant* parameters, gpointer data) {
                             auto* state = static_cast<State*>(data);
                             std::uint32_t node = 0;
                             g_variant_get(parameters, "(u)", &node);
                             start_timeline::mark("PipeWireStreamAdded");
                             for (auto& s : state->streams)
                                 if (s.path == path) s.node = node;
                         });
    }
    state->subscribe(remote_desktop_bus, rd_session_iface, "Closed", state->rd_path,
                     [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                        gpointer data) { static_cast<State*>(data)->closed = true; });
    state->subscribe(remote_desktop_bus, rd_session_iface, "SelectionTransfer", state->rd_path,
                     [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer data) {
                         const gchar* mime = nullptr;
                         std::uint32_t serial = 0;
                         g_variant_get(parameters, "(&su)", &mime, &serial);
                         static_cast<State*>(data)->serve_transfer(mime, serial);
                     });
    state->subscribe(remote_desktop_bus, rd_session_iface, "SelectionOwnerChanged", state->rd_path,
                     [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                        gpointer data) {
                         auto* state = static_cast<State*>(data);
                         glib::VariantPtr options(g_variant_get_child_value(parameters, 0));
                         state->owner_types.clear();
                         // The compositor sends the list inside a one-element tuple.
                         glib::VariantPtr types(g_variant_lookup_value(options.get(), "mime-types", nullptr));
                         if (types && g_variant_is_of_type(types.get(), G_VARIANT_TYPE("(as)")))
                             types.reset(g_variant_get_child_value(types.get(), 0));
                         if (types && g_variant_is_of_type(types.get(), G_VARIANT_TYPE_STRING_ARRAY)) {
                             GVariantIter iter;
                             g_variant_iter_init(&iter, types.get());
                             const gchar* type = nullptr;
                             while (g_variant_iter_next(&iter, "&s", &type))
                                 if (std::find(state->owner_types.begin(), state->owner_types.end(), type) ==
                                     state->owner_types.end())
                                     state->owner_types.emplace_back(type);
                         }
                         state->owner_known = true;
                         gboolean is_self = FALSE;
                         g_variant_lookup(options.get(), "session-is-owner", "b", &is_self);
                         state->owner_is_self = is_self != FALSE;
                     });

    auto started = state->call(remote_desktop_bus, state->rd_path, rd_session_iface, "Start", nullptr);
    if (!started) return std::unexpected(started.error());
    start_timeline::mark("Start");
    state->started = true;

    state->pump(streams_limit, [self] {
        return self->closed || std::all_of(self->streams.begin(), self->streams.end(),
                                           [](const Stream& s) { return s.node.has_value(); });
    });
    if (state->closed) return refuse("桌面结束了刚开始的远程操作");
    for (const auto& stream : state->streams)
        if (!stream.node) return refuse(fmt::format("显示器 {} 的画面流没有按时建立", stream.connector));
    // The seat is settled before the first input, not here: a session that only captures needs none.
    state->seat.watch = std::move(seat);
    return std::unique_ptr<MutterSession>(new MutterSession(std::move(state)));
}

Sentence<std::uint32_t> MutterSession::node_of(std::string_view connector) const {
    for (const auto& stream : state_->streams)
        if (stream.connector == connector && stream.node) return *stream.node;
    return refuse(fmt::format("没有显示器 {} 的画面流", connector));
}

Sentence<FrameReader> MutterSession::connect_frames() {
    return FrameReader::connect();
}

Sentence<void> MutterSession::settle() {
    if (state_->settled) return {};
    // Set first: settling sends input of its own through this session.
    state_->settled = true;
    return settle_new_devices(*this, state_->seat.watch);
}

void MutterSession::release_held() {
    state_->release_held();
}

Sentence<void> MutterSession::move_in(std::string_view connector, double x, double y) {
    if (auto ready = settle(); !ready) return ready;
    for (const auto& stream : state_->streams)
        if (stream.connector == connector)
            return state_->notify("NotifyPointerMotionAbsolute", g_variant_new("(sdd)", stream.path.c_str(), x, y));
    return refuse(fmt::format("没有显示器 {} 的画面流", connector));
}

Sentence<void> MutterSession::move_by(double dx, double dy) {
    if (auto ready = settle(); !ready) return ready;
    return state_->notify("NotifyPointerMotionRelative", g_variant_new("(dd)", dx, dy));
}

Sentence<void> MutterSession::button(EvdevButton button, bool pressed) {
    if (auto ready = settle(); !ready) return ready;
    return state_->change(HeldInputs::Kind::Button, static_cast<std::uint32_t>(button), pressed);
}

Sentence<void> MutterSession::scroll(std::int32_t down, std::int32_t right) {
    if (auto ready = settle(); !ready) return ready;
    // One call per notch: the compositor takes a step count but applications see each notch as a wheel click.
    constexpr std::uint32_t vertical = 0, horizontal = 1;
    for (auto [axis, steps] : {std::pair{vertical, down}, std::pair{horizontal, right}}) {
        const std::int32_t step = steps < 0 ? -1 : 1;
        for (std::int64_t i = 0; i < std::abs(static_cast<std::int64_t>(steps)); ++i)
            if (auto sent = state_->notify("NotifyPointerAxisDiscrete", g_variant_new("(ui)", axis, step)); !sent)
                return sent;
    }
    return {};
}

Sentence<void> MutterSession::key(desktop::keys::Keysym keysym, bool pressed) {
    if (auto ready = settle(); !ready) return ready;
    return state_->change(HeldInputs::Kind::Keysym, keysym, pressed);
}

Sentence<void> MutterSession::keycode(std::uint32_t evdev_code, bool pressed) {
    if (auto ready = settle(); !ready) return ready;
    return state_->change(HeldInputs::Kind::Keycode, evdev_code, pressed);
}

Sentence<void> MutterSession::tap_key(desktop::keys::Keysym keysym) {
    if (auto ready = settle(); !ready) return ready;
    return state_->tap(HeldInputs::Kind::Keysym, keysym);
}

Sentence<void> MutterSession::tap_keycode(std::uint32_t evdev_code) {
    if (auto ready = settle(); !ready) return ready;
    return state_->tap(HeldInputs::Kind::Keycode, evdev_code);
}

Sentence<ClipboardContent> MutterSession::read_clipboard() {
    State& s = *state_;
    if (!s.clipboard_enabled) {
        GVariantBuilder options;
        g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
        auto enabled = s.call(remote_desktop_bus, s.rd_path, rd_session_iface, "EnableClipboard",
                              g_variant_new("(a{sv})", &options));
        if (!enabled) return std::unexpected(enabled.error());
        s.clipboard_enabled = true;
    }
    // The owner's types are known once it changes while the clipboard is enabled; the compositor
    // does not announce the owner it already has, which is then read as text.
    s.pump(std::chrono::milliseconds(0), {});
    if (s.owner_is_self) return s.offered;
    const auto types = s.owner_known ? clipboard_types_to_read(s.owner_types, clipboard_max_types)
                                     : std::vector<std::string>{"text/plain;charset=utf-8"};

    ClipboardContent content;
    for (const auto& type : types) {
        // Another application writes it; what this session offers itself was answered above.
        if (auto fd = s.open_clipboard_read(type))
            if (auto bytes = read_all(fd->get())) content.by_type.emplace_back(type, std::move(*bytes));
    }
    return content;
}

Sentence<void> MutterSession::offer_clipboard(ClipboardContent content) {
    // Offered before the session's keyboard had joined the seat, a paste as the session's first input
    // was never asked for by the window (5 runs in 12 on two busy cores; none once settled first).
    if (auto ready = settle(); !ready) return ready;
    State& s = *state_;
    if (!s.clipboard_enabled) {
        if (auto read = read_clipboard(); !read) return std::unexpected(read.error());
    }
    // An empty clipboard is offered as empty text: giving up the offer (DisableClipboard) would leave
    // the session's clipboard half switched off, as the compositor refuses to enable it again.
    if (content.by_type.empty()) content.by_type.emplace_back("text/plain;charset=utf-8", std::string());
    s.offered = std::move(content);
    GVariantBuilder types;
    g_variant_builder_init(&types, G_VARIANT_TYPE_STRING_ARRAY);
    for (const auto& [type, bytes] : s.offered.by_type) g_variant_builder_add(&types, "s", type.c_str());
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "mime-types", g_variant_builder_end(&types));
    auto set =
        s.call(remote_desktop_bus, s.rd_path, rd_session_iface, "SetSelection", g_variant_new("(a{sv})", &options));
    if (!set) return std::unexpected(set.error());
    return {};
}

bool MutterSession::uses_clipboard() const {
    return state_->clipboard_enabled;
}

std::uint32_t MutterSession::clipboard_reads() const {
    return state_->reads;
}

void MutterSession::pump(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    state_->pump(limit, done);
}

void MutterSession::wake() {
    state_->bus->wake();
}

const LayoutKeys* MutterSession::layout_keys() {
    return state_->seat.layout_keys();
}

bool MutterSession::closed() {
    return state_->closed;
}

bool MutterSession::answers() {
    return !state_->closed && state_->answers();
}

}  // namespace velto::platform::gnome
