#include "platform/linux/gnome/backend.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/linux/gio/default_uri_handler.hpp"
#include "platform/linux/glib/glib_ptr.hpp"
#include "platform/linux/gnome/display_state.hpp"
#include "platform/linux/gnome/frame_reader.hpp"
#include "platform/linux/gnome/grace_keeper.hpp"
#include "platform/linux/gnome/mutter_session.hpp"
#include "platform/linux/gnome/output_monitors.hpp"
#include "platform/linux/gnome/portal_consent.hpp"
#include "platform/linux/gnome/portal_session.hpp"
#include "platform/linux/gnome/private_bus.hpp"
#include "platform/linux/gnome/start_timeline.hpp"
#include "platform/linux/gnome/text_runs.hpp"
#include "state/portal_consent_token.hpp"

namespace velto::platform::gnome {

namespace {

namespace keys = desktop::keys;

constexpr auto pause_between_clicks = std::chrono::milliseconds(60);
constexpr auto frame_limit = std::chrono::seconds(3);
// How long a focused window gets to ask for pasted text (only a window that never asks waits it all:
// a loaded desktop took more than 1.5 s to answer now and then).
constexpr auto paste_request_limit = std::chrono::milliseconds(4000);
// Waits of 0 and 30 ms let the Return after a line overtake its paste on a loaded machine (the line
// arrived cut or out of order); 60 and 80 ms kept every line whole.
constexpr auto paste_settle = std::chrono::milliseconds(80);
// How long the compositor gets to take its copy of a new offer.
constexpr auto copy_read_limit = std::chrono::milliseconds(300);
// How long the compositor gets to read the clipboard content put back after the text is in (a busy
// machine may take longer than the usual few milliseconds).
constexpr auto restore_read_limit = std::chrono::milliseconds(1000);
// The keys of the paste shortcut, as evdev numbers them.
constexpr std::uint32_t evdev_left_ctrl = 29;
constexpr std::uint32_t evdev_v = 47;
// A paste costs about as much as this many keys: shorter typeable stretches between pastes are pasted.
constexpr std::size_t min_typed_gap = 24;

// The types pasted text is offered in: what Wayland and X11 clients ask for.
constexpr const char* text_types[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "STRING", "TEXT"};

// The key that types a character, when the layout cannot be read: only what every Latin layout has.
std::optional<keys::Keysym> latin_key_for(char32_t c) {
    if (c == U'\n' || c == U'\t' || (c >= 0x20 && c <= 0x7E)) return keys::for_char(c);
    return std::nullopt;
}

ClipboardContent text_content(std::string_view utf8) {
    ClipboardContent content;
    for (const char* type : text_types) content.by_type.emplace_back(type, std::string(utf8));
    return content;
}

// How long the monitors read to open the compositor's session answer for the operation's own look at them.
constexpr auto monitors_reuse = std::chrono::seconds(1);
// How long the user has to answer the portal's consent dialog.
constexpr auto portal_answer_limit = std::chrono::minutes(2);
// The characters named when text cannot be typed.
constexpr std::size_t named_characters = 5;

std::string gnome_refusal(std::string_view what, const std::string& reason) {
    return fmt::format("{}：无法使用 GNOME 的远程桌面接口（{}）。请在 GNOME 桌面会话中运行 Velto，然后再试", what,
                       reason);
}

// A session the desktop session drives for the length of one call; on the portal's shared session
// it holds the session's lock.
class Lease {
public:
    Lease(RemoteSession& session, std::unique_lock<std::recursive_mutex> lock = {})
        : session_(&session), lock_(std::move(lock)) {}
    RemoteSession* operator->() const { return session_; }
    RemoteSession& operator*() const { return *session_; }

private:
    RemoteSession* session_;
    std::unique_lock<std::recursive_mutex> lock_;
};

// The compositor's session between two desktop sessions of this process, with its frames.
struct KeptSession {
    std::unique_ptr<MutterSession> session;
    std::optional<FrameReader> reader;
    std::vector<MonitorState> monitors;

    // While kept, the session serves what it offers on the clipboard.
    void idle(std::chrono::milliseconds limit, const std::function<bool()>& wanted) { session->pump(limit, wanted); }
    void wake() { session->wake(); }
};

}  // namespace

struct Backend::Keeper : GraceKeeper<KeptSession> {
    using GraceKeeper::GraceKeeper;
};

// The portal's session, kept for the life of the process so that the user confirms once per start.
// Desktop sessions of several threads take turns on it.
struct Backend::Portal {
    PortalSetup setup;
    std::recursive_mutex mutex;
    std::unique_ptr<PortalSession> session;
    std::vector<MonitorState> monitors;
    // Counts the sessions opened: a frame reader belongs to one.
    std::uint64_t generation = 0;
};

namespace {

class Session final : public desktop::Session {
public:
    Session(std::shared_ptr<Backend::Portal> portal, std::shared_ptr<Backend::Keeper> keeper)
        : portal_(std::move(portal)), keeper_(std::move(keeper)) {}

    ~Session() override {
        if (pending_reader_.valid()) pending_reader_.wait();
        // The next session's first key must not overtake a paste of this one either.
        if (session_ && *session_) let_paste_land(**session_);
        // The compositor's session is let go of what this one pressed and kept for the next one,
        // unless it offers the clipboard: once it ends, the compositor's copy serves every reader.
        if (keeper_ && session_ && *session_ && !(*session_)->closed() && !(*session_)->uses_clipboard()) {
            (*session_)->release_held();
            keeper_->keep(KeptSession{std::move(*session_), std::move(reader_), std::move(monitors_)});
            return;
        }
        reader_.reset();
        // The shared session outlives this one: what this one pressed is let go now.
        if (portal_ && used_portal_) {
            std::lock_guard lock(portal_->mutex);
            if (portal_->session && portal_->generation == generation_) portal_->session->release_held();
        }
    }

    Sentence<void> check_input() override {
        if (auto opened = remote(); !opened) return refuse(refusal("无法操控键盘鼠标", opened.error()));
        return {};
    }

    Sentence<void> check_capture() override {
        // The compositor's frames come from a daemon of their own: connecting to it goes on while the
        // session starts.
        if (!portal_ && !reader_ && !session_ && !pending_reader_.valid() && !(keeper_ && keeper_->holding())) {
            start_timeline::begin();
            pending_reader_ = std::async(std::launch::async, [] { return FrameReader::connect(); });
        }
        if (auto opened = remote(); !opened) return refuse(refusal("无法读取屏幕画面", opened.error()));
        return {};
    }

    Sentence<std::vector<desktop::Monitor>> monitors() override {
        // The monitors the compositor's session was just opened with are the ones it records: asking
        // again right after cost a round to the compositor between the stream's start and its frame.
        if (opened_with_ && std::chrono::steady_clock::now() - *opened_with_ < monitors_reuse) {
            opened_with_.reset();
            std::vector<desktop::Monitor> out;
            for (const auto& state : monitors_) out.push_back(state.monitor);
            return out;
        }
        auto states = monitor_states();
        if (!states) return std::unexpected(states.error());
        std::vector<desktop::Monitor> out;
        for (const auto& state : *states) out.push_back(state.monitor);
        // A session opened right after starts from what was just read.
        just_read_ = std::move(*states);
        return out;
    }

    Sentence<desktop::ScreenCapture> capture(const desktop::Monitor& monitor) override {
        auto session = remote();
        if (!session) return std::unexpected(session.error());
        auto state = find_monitor(monitor.name);
        if (!state) return std::unexpected(state.error());
        auto node = (*session)->node_of(state->connector);
        if (!node) return std::unexpected(node.error());
        if (!reader_) {
            auto connected = pending_reader_.valid() ? pending_reader_.get() : (*session)->connect_frames();
            if (!connected) return std::unexpected(connected.error());
            reader_.emplace(std::move(*connected));
        }
        auto image = reader_->read_frame(*node, frame_limit);
        if (!image) return std::unexpected(image.error());
        return desktop::ScreenCapture{std::move(*image), state->monitor.x, state->monitor.y};
    }

    Sentence<void> move_pointer(desktop::Point to) override {
        auto session = remote();
        if (!session) return std::unexpected(session.error());
        for (const auto& state : monitors_) {
            const auto& m = state.monitor;
            if (to.x < m.x || to.y < m.y || to.x >= m.x + static_cast<std::int64_t>(m.width) ||
                to.y >= m.y + static_cast<std::int64_t>(m.height))
                continue;
            // The middle of the logical pixel, in the stream's pixels.
            const double x = (to.x - m.x + 0.5) * state.stream_scale;
            const double y = (to.y - m.y + 0.5) * state.stream_scale;
            if (auto moved = (*session)->move_in(state.connector, x, y); !moved) return moved;
            last_position_ = to;
            return {};
        }
        return refuse(fmt::format("坐标 ({}, {}) 不在任何显示器上", to.x, to.y));
    }

    Sentence<desktop::Point> pointer_position() override {
        if (!last_position_) return refuse("这个桌面不告诉别的程序指针在哪里");
        return *last_position_;
    }

    // The compositor does not tell where a person moved the pointer.
    bool sees_pointer() const override { return false; }

    Sentence<void> click(desktop::MouseButton button, std::uint32_t count) override {
        auto session = remote();
        if (!session) return std::unexpected(session.error());
        let_paste_land(**session);
        const EvdevButton evdev = button == desktop::MouseButton::Right    ? EvdevButton::Right
                                  : button == desktop::MouseButton::Middle ? EvdevButton::Middle
                                                                           : EvdevButton::Left;
        for (std::uint32_t i = 0; i < std::max<std::uint32_t>(count, 1); ++i) {
            if (i > 0) std::this_thread::sleep_for(pause_between_clicks);
            if (auto down = (*session)->button(evdev, true); !down) return down;
            if (auto up = (*session)->button(evdev, false); !up) return up;
        }
        return {};
    }

    Sentence<void> scroll(std::int32_t down, std::int32_t right) override {
        auto session = remote();
        if (!session) return std::unexpected(session.error());
        let_paste_land(**session);
        return (*session)->scroll(down, right);
    }

    Sentence<void> press_key(keys::Keysym key) override {
        auto session = remote();
        if (!session) return std::unexpected(session.error());
        let_paste_land(**session);
        return (*session)->key(key, true);
    }

    Sentence<void> release_key(keys::Keysym key) override {
        auto session = remote();
        if (!session) return std::unexpected(session.error());
        let_paste_land(**session);
        return (*session)->key(key, false);
    }

    Sentence<void> tap_key(keys::Keysym key) override {
        auto session = remote();
        if (!session) return std::unexpected(session.error());
        let_paste_land(**session);
        return (*session)->tap_key(key);
    }

    Sentence<void> type_text(std::string_view text, const desktop::Interrupt& interrupt) override {
        auto session = remote();
        if (!session) return std::unexpected(session.error());
        RemoteSession& s = **session;
        // The compositor drops a keysym its layout lacks without a word: those characters are pasted.
        const LayoutKeys* layout = s.layout_keys();
        const auto key_for = [layout](char32_t c) { return layout ? layout->key_for(c) : latin_key_for(c); };
        const auto characters = text::decode(text);
        // Without a clipboard they cannot go in at all: nothing is typed rather than half the text.
        if (!s.has_clipboard()) {
            std::u32string missing;
            for (char32_t c : characters)
                if (!key_for(c) && missing.find(c) == std::u32string::npos) missing.push_back(c);
            if (!missing.empty()) return refuse(untypeable_sentence(missing, !portal_ || portal_->setup.on_gnome));
        }
        let_paste_land(s);
        const auto runs = split_runs(
            characters, [&](char32_t c) { return key_for(c).has_value(); }, min_typed_gap, true);

        // The clipboard as it was before the first paste, put back once the text is in.
        std::optional<ClipboardContent> previous;
        Sentence<void> result;
        for (const auto& run : runs) {
            if (!run.paste) {
                for (char32_t c : run.text) {
                    if (interrupt)
                        if (auto stop = interrupt()) {
                            result = refuse(*stop);
                            break;
                        }
                    if (result = tap_key(*key_for(c)); !result) break;
                }
            } else {
                // A pasted stretch goes in at once: one safe point before it.
                if (interrupt)
                    if (auto stop = interrupt()) result = refuse(*stop);
                if (result && !previous) {
                    auto saved = s.read_clipboard();
                    if (!saved)
                        result = std::unexpected(saved.error());
                    else
                        previous = with_both_utf8_names(std::move(*saved));
                }
                if (result) result = paste(s, text::encode(run.text));
            }
            if (!result) break;
        }
        if (previous) {
            // A new offer while the window still takes in the paste would cut the paste short.
            let_paste_land(s);
            const auto reads = s.clipboard_reads();
            auto restored = s.offer_clipboard(std::move(*previous));
            // The compositor keeps a copy of what is offered: it is served now, as a reader kept
            // waiting gives up and the user's clipboard would be lost with this session.
            s.pump(restore_read_limit, [&] { return s.clipboard_reads() > reads; });
            if (result && !restored) result = std::unexpected(restored.error());
        }
        return result;
    }

private:
    // The remote-desktop session, opened on first need. The compositor's own is kept for the life of
    // this session; the portal's is shared, and asked for again once the portal has closed it.
    Sentence<Lease> remote() {
        if (open_failure_) return refuse(*open_failure_);
        if (portal_) return portal_remote();
        if (session_) return Lease(**session_);
        if (!just_read_ && keeper_ && !keeper_->holding()) return open_with_monitors_read_meanwhile();
        auto states = just_read_ ? std::move(*just_read_) : current_monitors();
        just_read_.reset();
        if (!states) {
            open_failure_ = states.error();
            return refuse(*open_failure_);
        }
        monitors_ = std::move(*states);
        opened_with_ = std::chrono::steady_clock::now();
        start_timeline::mark("monitors read");
        // The session kept since the last one serves again while its monitors are the same.
        if (auto kept = keeper_ ? keeper_->take() : std::nullopt) {
            if (kept->monitors == monitors_ && kept->session->answers()) {
                session_ = std::move(kept->session);
                if (!reader_) reader_ = std::move(kept->reader);
                return Lease(**session_);
            }
        }
        if (!pending_reader_.valid()) start_timeline::begin();
        auto opened = MutterSession::open(monitors_);
        if (!opened) {
            open_failure_ = opened.error();
            return refuse(*open_failure_);
        }
        session_ = std::move(*opened);
        return Lease(**session_);
    }

    // Nothing kept to compare the monitors with: they are read while the compositor creates the session.
    Sentence<Lease> open_with_monitors_read_meanwhile() {
        if (!pending_reader_.valid()) start_timeline::begin();
        auto reading = std::async(std::launch::async, [] { return current_monitors(); });
        auto opened = MutterSession::open([&] {
            auto states = reading.get();
            start_timeline::mark("monitors read");
            if (states) {
                monitors_ = *states;
                opened_with_ = std::chrono::steady_clock::now();
            }
            return states;
        });
        if (!opened) {
            open_failure_ = opened.error();
            return refuse(*open_failure_);
        }
        session_ = std::move(*opened);
        return Lease(**session_);
    }

    Sentence<Lease> portal_remote() {
        std::unique_lock lock(portal_->mutex);
        auto& shared = portal_->session;
        if (shared && shared->closed()) shared.reset();
        if (!shared) {
            auto states = monitor_states();
            if (!states) {
                open_failure_ = states.error();
                return refuse(*open_failure_);
            }
            auto opened = open_with_kept_consent<std::unique_ptr<PortalSession>>(
                portal_->setup.remote_desktop_version, kept_consent_file(),
                [&](const ConsentPlan& plan) { return PortalSession::open(*states, portal_answer_limit, plan); },
                [](const std::unique_ptr<PortalSession>& session) { return session->restore_token(); });
            if (!opened) {
                // Said once for this session: the dialog is not shown again until the next one.
                open_failure_ = opened.error().sentence;
                return refuse(*open_failure_);
            }
            shared = std::move(*opened);
            portal_->monitors = std::move(*states);
            ++portal_->generation;
        }
        if (generation_ != portal_->generation) {
            // A reader of an earlier session reaches streams that are gone.
            reader_.reset();
            generation_ = portal_->generation;
        }
        monitors_ = portal_->monitors;
        used_portal_ = true;
        return Lease(*shared, std::move(lock));
    }

    Sentence<std::vector<MonitorState>> monitor_states() const {
        if (portal_ && !portal_->setup.on_gnome) return output_monitors();
        return current_monitors();
    }

    std::string refusal(std::string_view what, const std::string& reason) const {
        if (portal_) return fmt::format("{}：{}", what, reason);
        return gnome_refusal(what, reason);
    }

    static std::string untypeable_sentence(const std::u32string& missing, bool on_gnome) {
        std::string named;
        for (std::size_t i = 0; i < missing.size() && i < named_characters; ++i)
            named += "“" + text::encode(std::u32string(1, missing[i])) + "”";
        if (missing.size() > named_characters) named += "等";
        return fmt::format(
            "文字中有当前键盘布局打不出的字符 {}：经由{}桌面门户操作时没有剪贴板可以粘贴它们，"
            "所以一个字也没有输入",
            named, on_gnome ? " GNOME " : "");
    }

    Sentence<MonitorState> find_monitor(const std::string& name) const {
        for (const auto& state : monitors_)
            if (state.monitor.name == name) return state;
        return refuse(fmt::format("显示器 {} 已经不在了", name));
    }

    // Puts the text on the clipboard, pastes it with Ctrl+V and waits until the window has read it.
    Sentence<void> paste(RemoteSession& s, const std::string& utf8) {
        const auto before = s.clipboard_reads();
        if (auto offered = s.offer_clipboard(text_content(utf8)); !offered) return offered;
        // The compositor reads a new offer for its own copy, and asks for it before it answers the offer:
        // it is served before the paste, so that the window's read is the one counted next.
        s.pump(copy_read_limit, [&] { return s.clipboard_reads() > before; });
        const auto reads = s.clipboard_reads();
        // Ctrl+V by the keys' places: a layout without a "v" (Russian, Greek...) still pastes with them.
        if (auto down = s.keycode(evdev_left_ctrl, true); !down) return down;
        auto v = s.tap_keycode(evdev_v);
        auto up = s.keycode(evdev_left_ctrl, false);
        if (!v) return v;
        if (!up) return up;
        s.pump(paste_request_limit, [&] { return s.clipboard_reads() > reads; });
        if (s.clipboard_reads() == reads) return refuse("当前窗口没有接收粘贴的文字");
        // The window inserts what it read after the read ends: the next key or click of this session
        // must not overtake it, and waits for it (let_paste_land).
        paste_lands_by_ = std::chrono::steady_clock::now() + paste_settle;
        return {};
    }

    // Lets the last paste land before input that could overtake it; the session's signals run meanwhile.
    void let_paste_land(RemoteSession& s) {
        if (!paste_lands_by_) return;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(*paste_lands_by_ - std::chrono::steady_clock::now());
        paste_lands_by_.reset();
        if (left.count() > 0) s.pump(left);
    }

    std::shared_ptr<Backend::Portal> portal_;  // null on the compositor's own interfaces
    bool used_portal_ = false;
    std::uint64_t generation_ = 0;
    std::vector<MonitorState> monitors_;
    std::shared_ptr<Backend::Keeper> keeper_;  // null on the portal
    std::optional<std::unique_ptr<MutterSession>> session_;
    std::optional<std::string> open_failure_;
    std::optional<FrameReader> reader_;
    std::future<Sentence<FrameReader>> pending_reader_;
    std::optional<Sentence<std::vector<MonitorState>>> just_read_;
    // When the compositor's session was opened with monitors_, until the first look at the monitors.
    std::optional<std::chrono::steady_clock::time_point> opened_with_;
    std::optional<desktop::Point> last_position_;
    // Until when the window may still be inserting the last pasted text.
    std::optional<std::chrono::steady_clock::time_point> paste_lands_by_;
};

}  // namespace

Backend::Backend(Route route, PortalSetup portal, std::chrono::milliseconds keep_for) {
    if (!through_portal(route)) {
        auto& logger = log::get(log::target::desktop);
        const auto seconds = std::chrono::duration<double>(keep_for).count();
        keeper_ = std::make_shared<Keeper>(
            keep_for, Keeper::Hooks{[&logger, seconds] {
                                        logger.info(
                                            "远程桌面与屏幕录制会话在操作之后保留 {:g} 秒（GNOME 顶栏的屏幕共享标志"
                                            "随之显示），到时自动结束",
                                            seconds);
                                    },
                                    [&logger] { logger.info("远程桌面与屏幕录制会话已自动结束"); }});
        return;
    }
    portal_ = std::make_shared<Portal>();
    portal_->setup = portal;
}

Backend::~Backend() = default;

std::unique_ptr<desktop::Session> Backend::open_session() {
    return std::make_unique<Session>(portal_, keeper_);
}

Sentence<void> Backend::open_uri(std::string_view uri) {
    return gio::open_with_default_handler(uri);
}

TokenStore kept_consent_file() {
    auto& logger = log::get(log::target::permissions);
    return {[] { return portal_consent_token::load(); },
            [&logger](const std::string& token) {
                if (auto saved = portal_consent_token::save(token); !saved)
                    logger.warn("无法保存桌面门户记住的确认：{}", saved.error().chain());
                else
                    logger.info("桌面门户记住了这次确认，以后启动不再询问");
            },
            [&logger] {
                if (auto forgotten = portal_consent_token::forget(); !forgotten)
                    logger.warn("无法删除桌面门户的确认令牌：{}", forgotten.error().chain());
            }};
}

DirectProbe probe_direct() {
    // A connection of its own: whatever session the probe creates ends with it.
    auto opened = open_private_session_bus();
    if (!opened) return {DirectAnswer::Missing, "GNOME 桌面不可用：找不到桌面会话的消息总线"};
    glib::ObjectPtr<GDBusConnection> bus = std::move(*opened);
    GError* raw = nullptr;
    glib::ErrorPtr error;
    struct Interface {
        const char* name;
        const char* path;
    };
    constexpr Interface needed[] = {{"org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop"},
                                    {"org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast"}};
    for (const auto& iface : needed) {
        raw = nullptr;
        glib::VariantPtr reply(g_dbus_connection_call_sync(bus.get(), iface.name, iface.path,
                                                           "org.freedesktop.DBus.Properties", "Get",
                                                           g_variant_new("(ss)", iface.name, "Version"), nullptr,
                                                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, &raw));
        error.reset(raw);
        if (!reply) return {DirectAnswer::Missing, fmt::format("GNOME 桌面没有提供 {} 服务", iface.name)};
    }
    if (auto monitors = current_monitors(); !monitors) return {DirectAnswer::Failed, "GNOME 桌面没有提供显示器信息"};
    // A desktop that keeps the interfaces to trusted programs answers the version but refuses a session.
    raw = nullptr;
    glib::VariantPtr created(g_dbus_connection_call_sync(bus.get(), needed[0].name, needed[0].path, needed[0].name,
                                                         "CreateSession", nullptr, G_VARIANT_TYPE("(o)"),
                                                         G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &raw));
    error.reset(raw);
    if (!created) {
        const bool denied = g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_ACCESS_DENIED);
        const std::string reason = dbus_error_message(error.get());
        if (denied) return {DirectAnswer::Refused, fmt::format("GNOME 拒绝了远程桌面会话：{}", reason)};
        return {DirectAnswer::Failed, fmt::format("GNOME 的远程桌面接口没有建立会话：{}", reason)};
    }
    const gchar* path = nullptr;
    g_variant_get(created.get(), "(&o)", &path);
    glib::VariantPtr stopped(
        g_dbus_connection_call_sync(bus.get(), needed[0].name, path, "org.gnome.Mutter.RemoteDesktop.Session", "Stop",
                                    nullptr, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 2000, nullptr, nullptr));
    g_dbus_connection_close_sync(bus.get(), nullptr, nullptr);
    return {DirectAnswer::Usable, {}};
}

RouteFacts probe_portal_route() {
    RouteFacts facts;
    const auto offer = probe_portal();
    facts.portal_remote_desktop = offer.remote_desktop;
    facts.portal_screen_cast = offer.screen_cast;
    facts.portal_device_types = offer.device_types;
    facts.portal_source_types = offer.source_types;
    return facts;
}

RouteFacts probe_route() {
    RouteFacts facts;
    if (const char* setting = std::getenv(std::string(remote_setting_variable).c_str())) facts.setting = setting;
    const bool forced = setting_asks_for_portal(facts.setting);
    if (!forced) {
        auto direct = probe_direct();
        facts.direct = direct.answer;
        facts.direct_reason = std::move(direct.reason);
    }
    // The portal is asked only when it may be used: asking starts it.
    if (forced || facts.direct == DirectAnswer::Refused || facts.direct == DirectAnswer::Missing) {
        auto portal = probe_portal_route();
        portal.setting = std::move(facts.setting);
        portal.direct = facts.direct;
        portal.direct_reason = std::move(facts.direct_reason);
        return portal;
    }
    return facts;
}

Sentence<void> remote_desktop_available() {
    auto direct = probe_direct();
    if (direct.answer != DirectAnswer::Usable) return refuse(direct.reason);
    return {};
}

std::string path_summary() {
    const auto facts = probe_route();
    return route_summary(decide_route(facts), facts);
}

std::vector<app_launch::RunningWindow> list_windows() {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        log::get(log::target::app_launch).info("GNOME 桌面不向其他程序列出窗口：打开应用时只在已安装的应用中查找");
    return {};
}

}  // namespace velto::platform::gnome
