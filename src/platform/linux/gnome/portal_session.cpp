#include "platform/linux/gnome/portal_session.hpp"

#include <fmt/format.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <algorithm>
#include <cstdlib>

#include "base/unique_fd.hpp"
#include "platform/linux/glib/glib_ptr.hpp"
#include "platform/linux/gnome/private_bus.hpp"

namespace velto::platform::gnome {

namespace {

constexpr const char* portal_bus = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* remote_desktop_iface = "org.freedesktop.portal.RemoteDesktop";
constexpr const char* screen_cast_iface = "org.freedesktop.portal.ScreenCast";
constexpr const char* request_iface = "org.freedesktop.portal.Request";
constexpr const char* session_iface = "org.freedesktop.portal.Session";

constexpr int property_timeout_ms = 5000;
// Requests other than Start answer without asking the user.
constexpr auto quick_answer_limit = std::chrono::seconds(10);

constexpr std::uint32_t device_keyboard = 1, device_pointer = 2;
constexpr std::uint32_t source_monitor = 1;
constexpr std::uint32_t cursor_hidden = 1;
// Keeps the user's consent until the user takes it back; the portal hands a token for the next start.
constexpr std::uint32_t persist_until_revoked = 2;
// The answers of a request: done, cancelled by the user, ended otherwise.
constexpr std::uint32_t response_success = 0, response_cancelled = 1;

struct Response {
    std::optional<std::uint32_t> code;
    glib::VariantPtr results;
};

// A uint32 property of the portal; none when it cannot be read.
std::optional<std::uint32_t> property_u32(GDBusConnection* bus, const char* iface, const char* name) {
    GError* raw = nullptr;
    glib::VariantPtr reply(g_dbus_connection_call_sync(bus, portal_bus, portal_path, "org.freedesktop.DBus.Properties",
                                                       "Get", g_variant_new("(ss)", iface, name), G_VARIANT_TYPE("(v)"),
                                                       G_DBUS_CALL_FLAGS_NONE, property_timeout_ms, nullptr, &raw));
    glib::ErrorPtr error(raw);
    if (!reply) return std::nullopt;
    glib::VariantPtr boxed(g_variant_get_child_value(reply.get(), 0));
    glib::VariantPtr value(g_variant_get_variant(boxed.get()));
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_UINT32)) return std::nullopt;
    return g_variant_get_uint32(value.get());
}

std::uint32_t property_version(GDBusConnection* bus, const char* iface, const char* name) {
    return property_u32(bus, iface, name).value_or(0);
}

}  // namespace

std::vector<std::optional<std::uint32_t>> match_streams(std::span<const MonitorState> monitors,
                                                        std::span<const PortalStream> streams) {
    std::vector<std::optional<std::uint32_t>> nodes(monitors.size());
    if (monitors.size() == 1 && streams.size() == 1) {
        nodes[0] = streams[0].node;
        return nodes;
    }
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const auto& m = monitors[i].monitor;
        for (const auto& stream : streams) {
            if (!stream.position || stream.position->first != m.x || stream.position->second != m.y) continue;
            if (stream.size && (stream.size->first != static_cast<std::int64_t>(m.width) ||
                                stream.size->second != static_cast<std::int64_t>(m.height)))
                continue;
            nodes[i] = stream.node;
            break;
        }
    }
    return nodes;
}

std::vector<PortalStream> parse_streams(GVariant* streams) {
    std::vector<PortalStream> out;
    if (streams == nullptr || !g_variant_is_of_type(streams, G_VARIANT_TYPE("a(ua{sv})"))) return out;
    GVariantIter iter;
    g_variant_iter_init(&iter, streams);
    std::uint32_t node = 0;
    GVariant* raw_properties = nullptr;
    while (g_variant_iter_next(&iter, "(u@a{sv})", &node, &raw_properties)) {
        glib::VariantPtr properties(raw_properties);
        PortalStream stream{node, std::nullopt, std::nullopt};
        std::int32_t a = 0, b = 0;
        if (g_variant_lookup(properties.get(), "position", "(ii)", &a, &b)) stream.position = std::pair{a, b};
        if (g_variant_lookup(properties.get(), "size", "(ii)", &a, &b)) stream.size = std::pair{a, b};
        out.push_back(stream);
    }
    return out;
}

struct PortalSession::State {
    std::optional<PrivateBus> bus;
    // The caller's part of request paths: the unique name without ':' and with '_' for '.'.
    std::string sender;
    std::uint32_t tokens = 0;
    std::string session_handle;
    bool closed = false;
    std::optional<std::string> restore_token;

    std::vector<MonitorState> monitors;
    std::vector<std::optional<std::uint32_t>> nodes;  // by monitor

    SessionSeat seat;
    HeldInputs held;

    // The bus closes after this: its subscriptions go with it.
    ~State() {
        release_held();
        if (bus && !session_handle.empty() && !closed)
            (void)call(session_handle.c_str(), session_iface, "Close", nullptr);
    }

    static const char* input_method(HeldInputs::Kind kind) {
        return kind == HeldInputs::Kind::Button   ? "NotifyPointerButton"
               : kind == HeldInputs::Kind::Keysym ? "NotifyKeyboardKeysym"
                                                  : "NotifyKeyboardKeycode";
    }

    // The press or release of one key or button.
    Sentence<void> send(HeldInputs::Kind kind, std::uint32_t code, bool pressed) {
        return notify(input_method(kind),
                      {g_variant_new_int32(static_cast<std::int32_t>(code)), g_variant_new_uint32(pressed)});
    }

    // The press is waited for before the release goes: the portal may handle two calls in threads of
    // its own, and a release that overtook its press lost the key (a typed line without its Return).
    Sentence<void> tap(HeldInputs::Kind kind, std::uint32_t code) {
        if (auto pressed = change(kind, code, true); !pressed) return pressed;
        return change(kind, code, false);
    }

    Sentence<void> change(HeldInputs::Kind kind, std::uint32_t code, bool pressed) {
        return held.change(kind, code, pressed, [&] { return send(kind, code, pressed); });
    }

    void release_held() {
        held.release_all([this](HeldInputs::Kind kind, std::uint32_t code) { (void)send(kind, code, false); });
    }

    Sentence<glib::VariantPtr> call(const char* path, const char* iface, const char* method, GVariant* parameters,
                                    GUnixFDList** out_fds = nullptr) {
        return bus->call(portal_bus, path, iface, method, parameters, out_fds);
    }

    // An input event's parameters: the method's own after the session and its options.
    GVariant* input_parameters(std::initializer_list<GVariant*> values) const {
        std::vector<GVariant*> children{
            g_variant_new_object_path(session_handle.empty() ? "/" : session_handle.c_str()),
            g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0)};
        children.insert(children.end(), values.begin(), values.end());
        return g_variant_new_tuple(children.data(), children.size());
    }

    // An input event of the session.
    Sentence<void> notify(const char* method, std::initializer_list<GVariant*> values) {
        GVariant* parameters = input_parameters(values);
        if (closed) {
            g_variant_unref(g_variant_ref_sink(parameters));
            return refuse("桌面门户已经结束了这次远程操作");
        }
        auto reply = call(portal_path, remote_desktop_iface, method, parameters);
        if (!reply) return std::unexpected(reply.error());
        return {};
    }

    void pump(std::chrono::milliseconds limit, const std::function<bool()>& done) { bus->pump(limit, done); }

    // Calls a method that answers through a request object and waits for its Response. The method's
    // parameters are `leading` and then its options: `options` with a fresh handle_token.
    std::expected<glib::VariantPtr, PortalRefusal> request(
        const char* iface, const char* method, std::initializer_list<GVariant*> leading,
        const std::vector<std::pair<const char*, GVariant*>>& options, std::chrono::milliseconds limit) {
        const auto refused = [](std::string sentence, bool by_user = false) {
            return std::unexpected(PortalRefusal{std::move(sentence), by_user});
        };
        const std::string token = fmt::format("velto{}", ++tokens);
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&builder, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
        for (const auto& [name, value] : options) g_variant_builder_add(&builder, "{sv}", name, value);
        std::vector<GVariant*> children(leading);
        children.push_back(g_variant_builder_end(&builder));
        GVariant* parameters = g_variant_new_tuple(children.data(), children.size());

        Response response;
        const auto on_response = [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                    GVariant* values, gpointer data) {
            auto* r = static_cast<Response*>(data);
            std::uint32_t code = 0;
            GVariant* results = nullptr;
            g_variant_get(values, "(u@a{sv})", &code, &results);
            r->code = code;
            r->results.reset(results);
        };
        std::string path = fmt::format("{}/request/{}/{}", portal_path, sender, token);
        guint id = bus->subscribe(portal_bus, request_iface, "Response", path, on_response, &response);
        auto reply = call(portal_path, iface, method, parameters);
        if (!reply) {
            bus->unsubscribe(id);
            return refused(reply.error());
        }
        const gchar* handle = nullptr;
        g_variant_get(reply->get(), "(&o)", &handle);
        if (path != handle) {
            // A portal that picks its own path: the answer cannot have come yet, it is sent later.
            bus->unsubscribe(id);
            path = handle;
            id = bus->subscribe(portal_bus, request_iface, "Response", path, on_response, &response);
        }
        pump(limit, [&] { return response.code.has_value(); });
        bus->unsubscribe(id);
        if (!response.code) {
            (void)call(path.c_str(), request_iface, "Close", nullptr);
            return refused(fmt::format("没有在 {} 秒内得到桌面门户对 {} 的答复，这次操作没有执行",
                                       std::chrono::duration_cast<std::chrono::seconds>(limit).count(), method));
        }
        if (*response.code == response_cancelled)
            return refused(
                "远程操作的确认对话框被拒绝或取消了，这次操作没有执行。需要 Velto 操作这台电脑时，"
                "请在再次弹出的对话框中选择共享",
                true);
        if (*response.code != response_success)
            return refused(fmt::format("桌面门户没有同意 {}（对话框被关闭或出了错），这次操作没有执行", method));
        return std::move(response.results);
    }
};

PortalSession::PortalSession(std::unique_ptr<State> state) : state_(std::move(state)) {}
PortalSession::~PortalSession() = default;

std::expected<std::unique_ptr<PortalSession>, PortalRefusal> PortalSession::open(std::span<const MonitorState> monitors,
                                                                                 std::chrono::milliseconds answer_limit,
                                                                                 const ConsentPlan& consent) {
    const auto refused = [](std::string sentence) {
        return std::unexpected(PortalRefusal{std::move(sentence), false});
    };
    // Watched from before the session adds its devices, to see whether the seat had any of its own.
    auto seat = SeatWatch::connect();
    auto state = std::make_unique<State>();
    state->monitors.assign(monitors.begin(), monitors.end());
    auto bus = PrivateBus::open("桌面门户");
    if (!bus) return refused(bus.error());
    state->bus.emplace(std::move(*bus));
    std::string sender = state->bus->unique_name();
    if (!sender.empty() && sender.front() == ':') sender.erase(0, 1);
    std::replace(sender.begin(), sender.end(), '.', '_');
    state->sender = sender;

    auto created = state->request(remote_desktop_iface, "CreateSession", {},
                                  {{"session_handle_token", g_variant_new_string("velto")}}, quick_answer_limit);
    if (!created) return std::unexpected(created.error());
    const gchar* handle = nullptr;
    if (!g_variant_lookup(created->get(), "session_handle", "&s", &handle) || handle == nullptr ||
        !g_variant_is_object_path(handle))
        return refused("桌面门户没有给出远程会话");
    state->session_handle = handle;
    (void)state->bus->subscribe(
        portal_bus, session_iface, "Closed", state->session_handle,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer data) {
            static_cast<State*>(data)->closed = true;
        },
        state.get());

    std::vector<std::pair<const char*, GVariant*>> device_options{
        {"types", g_variant_new_uint32(device_keyboard | device_pointer)}};
    if (consent.persist) {
        device_options.emplace_back("persist_mode", g_variant_new_uint32(persist_until_revoked));
        if (consent.restore_token)
            device_options.emplace_back("restore_token", g_variant_new_string(consent.restore_token->c_str()));
    }
    auto devices =
        state->request(remote_desktop_iface, "SelectDevices",
                       {g_variant_new_object_path(state->session_handle.c_str())}, device_options, quick_answer_limit);
    if (!devices) return std::unexpected(devices.error());

    GDBusConnection* connection = state->bus->connection();
    std::vector<std::pair<const char*, GVariant*>> source_options{{"types", g_variant_new_uint32(source_monitor)},
                                                                  {"multiple", g_variant_new_boolean(TRUE)}};
    if (property_version(connection, screen_cast_iface, "version") >= 2 &&
        (property_version(connection, screen_cast_iface, "AvailableCursorModes") & cursor_hidden))
        source_options.emplace_back("cursor_mode", g_variant_new_uint32(cursor_hidden));
    auto sources =
        state->request(screen_cast_iface, "SelectSources", {g_variant_new_object_path(state->session_handle.c_str())},
                       source_options, quick_answer_limit);
    if (!sources) return std::unexpected(sources.error());

    // The user's consent dialog (none when the portal restores a kept consent).
    auto started = state->request(remote_desktop_iface, "Start",
                                  {g_variant_new_object_path(state->session_handle.c_str()), g_variant_new_string("")},
                                  {}, answer_limit);
    if (!started) return std::unexpected(started.error());
    std::uint32_t granted = 0;
    g_variant_lookup(started->get(), "devices", "u", &granted);
    if ((granted & (device_keyboard | device_pointer)) != (device_keyboard | device_pointer))
        return refused("确认对话框中没有允许远程操控键盘和鼠标，这次操作没有执行");
    glib::VariantPtr streams(g_variant_lookup_value(started->get(), "streams", G_VARIANT_TYPE("a(ua{sv})")));
    const auto parsed = parse_streams(streams.get());
    state->nodes = match_streams(state->monitors, parsed);
    if (std::none_of(state->nodes.begin(), state->nodes.end(), [](const auto& n) { return n.has_value(); }))
        return refused("确认对话框中没有共享任何显示器，这次操作没有执行");
    const gchar* restore_token = nullptr;
    if (g_variant_lookup(started->get(), "restore_token", "&s", &restore_token) && restore_token != nullptr &&
        *restore_token != '\0')
        state->restore_token = restore_token;

    std::unique_ptr<PortalSession> opened(new PortalSession(std::move(state)));
    if (auto settled = settle_new_devices(*opened, seat); !settled) return refused(settled.error());
    opened->state_->seat.watch = std::move(seat);
    return opened;
}

std::optional<std::string> PortalSession::restore_token() const {
    return state_->restore_token;
}

Sentence<std::uint32_t> PortalSession::node_of(std::string_view connector) const {
    for (std::size_t i = 0; i < state_->monitors.size(); ++i)
        if (state_->monitors[i].connector == connector) {
            if (state_->nodes[i]) return *state_->nodes[i];
            return refuse(fmt::format("显示器 {} 没有在确认对话框中共享", connector));
        }
    return refuse(fmt::format("没有显示器 {} 的画面流", connector));
}

Sentence<FrameReader> PortalSession::connect_frames() {
    if (state_->closed) return refuse("桌面门户已经结束了这次远程操作");
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    GUnixFDList* raw_fds = nullptr;
    auto reply = state_->call(portal_path, screen_cast_iface, "OpenPipeWireRemote",
                              g_variant_new("(oa{sv})", state_->session_handle.c_str(), &options), &raw_fds);
    glib::ObjectPtr<GUnixFDList> fds(raw_fds);
    if (!reply) return std::unexpected(reply.error());
    if (!fds) return refuse("桌面门户没有交出画面流的连接");
    gint32 handle = -1;
    g_variant_get(reply->get(), "(h)", &handle);
    UniqueFd fd(g_unix_fd_list_get(fds.get(), handle, nullptr));
    if (fd.get() < 0) return refuse("桌面门户没有交出画面流的连接");
    return FrameReader::connect(fd.release());
}

Sentence<void> PortalSession::move_in(std::string_view connector, double x, double y) {
    auto node = node_of(connector);
    if (!node) return std::unexpected(node.error());
    return state_->notify("NotifyPointerMotionAbsolute",
                          {g_variant_new_uint32(*node), g_variant_new_double(x), g_variant_new_double(y)});
}

Sentence<void> PortalSession::move_by(double dx, double dy) {
    return state_->notify("NotifyPointerMotion", {g_variant_new_double(dx), g_variant_new_double(dy)});
}

Sentence<void> PortalSession::button(EvdevButton button, bool pressed) {
    return state_->change(HeldInputs::Kind::Button, static_cast<std::uint32_t>(button), pressed);
}

Sentence<void> PortalSession::scroll(std::int32_t down, std::int32_t right) {
    // One call per notch, as applications see each notch as a wheel click.
    constexpr std::uint32_t vertical = 0, horizontal = 1;
    for (auto [axis, steps] : {std::pair{vertical, down}, std::pair{horizontal, right}}) {
        const std::int32_t step = steps < 0 ? -1 : 1;
        for (std::int64_t i = 0; i < std::abs(static_cast<std::int64_t>(steps)); ++i)
            if (auto sent = state_->notify("NotifyPointerAxisDiscrete",
                                           {g_variant_new_uint32(axis), g_variant_new_int32(step)});
                !sent)
                return sent;
    }
    return {};
}

Sentence<void> PortalSession::key(desktop::keys::Keysym keysym, bool pressed) {
    return state_->change(HeldInputs::Kind::Keysym, keysym, pressed);
}

Sentence<void> PortalSession::keycode(std::uint32_t evdev_code, bool pressed) {
    return state_->change(HeldInputs::Kind::Keycode, evdev_code, pressed);
}

Sentence<void> PortalSession::tap_key(desktop::keys::Keysym keysym) {
    return state_->tap(HeldInputs::Kind::Keysym, keysym);
}

Sentence<void> PortalSession::tap_keycode(std::uint32_t evdev_code) {
    return state_->tap(HeldInputs::Kind::Keycode, evdev_code);
}

void PortalSession::release_held() {
    state_->release_held();
}

Sentence<ClipboardContent> PortalSession::read_clipboard() {
    return refuse("经由桌面门户操作时无法读取剪贴板");
}

Sentence<void> PortalSession::offer_clipboard(ClipboardContent) {
    return refuse("经由桌面门户操作时无法使用剪贴板");
}

void PortalSession::pump(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    state_->pump(limit, done);
}

bool PortalSession::closed() {
    state_->pump(std::chrono::milliseconds(0), {});
    return state_->closed;
}

const LayoutKeys* PortalSession::layout_keys() {
    return state_->seat.layout_keys();
}

PortalOffer probe_portal() {
    GError* raw = nullptr;
    glib::ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    glib::ErrorPtr error(raw);
    if (!bus) return {};
    PortalOffer offer;
    offer.remote_desktop = property_version(bus.get(), remote_desktop_iface, "version");
    offer.screen_cast = property_version(bus.get(), screen_cast_iface, "version");
    if (offer.remote_desktop > 0)
        offer.device_types = property_u32(bus.get(), remote_desktop_iface, "AvailableDeviceTypes");
    if (offer.screen_cast > 0) offer.source_types = property_u32(bus.get(), screen_cast_iface, "AvailableSourceTypes");
    return offer;
}

}  // namespace velto::platform::gnome
