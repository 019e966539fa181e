#include "platform/linux/gnome/backend.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>

#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/linux/gio/default_uri_handler.hpp"
#include "platform/linux/glib/glib_ptr.hpp"
#include "platform/linux/gnome/display_state.hpp"
#include "platform/linux/gnome/frame_reader.hpp"
#include "platform/linux/gnome/mutter_session.hpp"
#include "platform/linux/gnome/text_runs.hpp"

namespace velto::platform::gnome {

namespace {

namespace keys = desktop::keys;

constexpr auto pause_between_clicks = std::chrono::milliseconds(60);
constexpr auto frame_limit = std::chrono::seconds(3);
// How long a focused window gets to ask for pasted text, and to insert it before the next key.
constexpr auto paste_request_limit = std::chrono::milliseconds(1500);
constexpr auto paste_settle = std::chrono::milliseconds(120);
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

std::string gnome_refusal(std::string_view what, const std::string& reason) {
    return fmt::format("{}：无法使用 GNOME 的远程桌面接口（{}）。请在 GNOME 桌面会话中运行 Velto，然后再试", what,
                       reason);
}

class Session final : public desktop::Session {
public:
    Sentence<void> check_input() override {
        if (auto opened = remote(); !opened) return refuse(gnome_refusal("无法操控键盘鼠标", opened.error()));
        return {};
    }

    Sentence<void> check_capture() override {
        if (auto opened = remote(); !opened) return refuse(gnome_refusal("无法读取屏幕画面", opened.error()));
        return {};
    }

    Sentence<std::vector<desktop::Monitor>> monitors() override {
        auto states = current_monitors();
        if (!states) return std::unexpected(states.error());
        std::vector<desktop::Monitor> out;
        for (const auto& state : *states) out.push_back(state.monitor);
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
            auto connected = FrameReader::connect();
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
        return (*session)->scroll(down, right);
    }

    Sentence<void> press_key(keys::Keysym key) override {
        auto session = remote();
        if (!session) return std::unexpected(session.error());
        return (*session)->key(key, true);
    }

    Sentence<void> release_key(keys::Keysym key) override {
        auto session = remote();
        if (!session) return std::unexpected(session.error());
        return (*session)->key(key, false);
    }

    Sentence<void> tap_key(keys::Keysym key) override {
        auto session = remote();
        if (!session) return std::unexpected(session.error());
        if (auto down = (*session)->key(key, true); !down) return down;
        return (*session)->key(key, false);
    }

    Sentence<void> type_text(std::string_view text, const desktop::Interrupt& interrupt) override {
        auto session = remote();
        if (!session) return std::unexpected(session.error());
        MutterSession& s = **session;
        // The compositor drops a keysym its layout lacks without a word: those characters are pasted.
        const LayoutKeys* layout = s.layout_keys();
        const auto key_for = [layout](char32_t c) { return layout ? layout->key_for(c) : latin_key_for(c); };
        const auto runs = split_runs(
            text::decode(text), [&](char32_t c) { return key_for(c).has_value(); }, min_typed_gap);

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
                        previous = std::move(*saved);
                }
                if (result) result = paste(s, text::encode(run.text));
            }
            if (!result) break;
        }
        if (previous) {
            auto restored = s.offer_clipboard(std::move(*previous));
            // The compositor keeps a copy of what is offered: give it the time to take it.
            const auto reads = s.clipboard_reads();
            s.pump(std::chrono::milliseconds(100), [&] { return s.clipboard_reads() > reads; });
            if (result && !restored) result = std::unexpected(restored.error());
        }
        return result;
    }

private:
    // The remote-desktop session, opened on first need and kept for the life of this session.
    Sentence<MutterSession*> remote() {
        if (session_) return session_->get();
        if (!open_failure_) {
            auto states = current_monitors();
            if (!states) {
                open_failure_ = states.error();
            } else {
                monitors_ = std::move(*states);
                auto opened = MutterSession::open(monitors_);
                if (opened) {
                    session_ = std::move(*opened);
                    return session_->get();
                } else {
                    open_failure_ = opened.error();
                }
            }
        }
        return refuse(*open_failure_);
    }

    Sentence<MonitorState> find_monitor(const std::string& name) const {
        for (const auto& state : monitors_)
            if (state.monitor.name == name) return state;
        return refuse(fmt::format("显示器 {} 已经不在了", name));
    }

    // Puts the text on the clipboard, pastes it with Ctrl+V and waits until the window has read it.
    Sentence<void> paste(MutterSession& s, const std::string& utf8) {
        if (auto offered = s.offer_clipboard(text_content(utf8)); !offered) return offered;
        // The compositor reads a new offer for its own copy: let that pass before the paste.
        s.pump(std::chrono::milliseconds(30));
        const auto reads = s.clipboard_reads();
        // Ctrl+V by the keys' places: a layout without a "v" (Russian, Greek...) still pastes with them.
        if (auto down = s.keycode(evdev_left_ctrl, true); !down) return down;
        auto v_down = s.keycode(evdev_v, true);
        auto v_up = v_down ? s.keycode(evdev_v, false) : v_down;
        auto up = s.keycode(evdev_left_ctrl, false);
        if (!v_up) return v_up;
        if (!up) return up;
        s.pump(paste_request_limit, [&] { return s.clipboard_reads() > reads; });
        if (s.clipboard_reads() == reads) return refuse("当前窗口没有接收粘贴的文字");
        // The window inserts what it read after the read ends: later keys must not overtake it.
        s.pump(paste_settle);
        return {};
    }

    std::vector<MonitorState> monitors_;
    std::optional<std::unique_ptr<MutterSession>> session_;
    std::optional<std::string> open_failure_;
    std::optional<FrameReader> reader_;
    std::optional<desktop::Point> last_position_;
};

}  // namespace

std::unique_ptr<desktop::Session> Backend::open_session() {
    return std::make_unique<Session>();
}

Sentence<void> Backend::open_uri(std::string_view uri) {
    return gio::open_with_default_handler(uri);
}

Sentence<void> remote_desktop_available() {
    GError* raw = nullptr;
    glib::ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    glib::ErrorPtr error(raw);
    if (!bus) return refuse("GNOME 桌面不可用：找不到桌面会话的消息总线");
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
        if (!reply) return refuse(fmt::format("GNOME 桌面没有提供 {} 服务", iface.name));
    }
    if (auto monitors = current_monitors(); !monitors) return refuse("GNOME 桌面没有提供显示器信息");
    return {};
}

std::string path_summary() {
    return path_summary(remote_desktop_available());
}

std::string path_summary(const Sentence<void>& available) {
    if (!available) return fmt::format("{}，无法操控键盘鼠标和读取屏幕（尚不支持经由桌面门户操作）", available.error());
    return "GNOME 桌面：经由 GNOME 的远程桌面与屏幕录制接口直接操作，无需每次确认";
}

std::vector<app_launch::RunningWindow> list_windows() {
    static std::atomic<bool> said{false};
    if (!said.exchange(true))
        log::get(log::target::app_launch).info("GNOME 桌面不向其他程序列出窗口：打开应用时只在已安装的应用中查找");
    return {};
}

}  // namespace velto::platform::gnome
