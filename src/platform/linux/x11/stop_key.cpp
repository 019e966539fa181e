#include "platform/linux/x11/stop_key.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fmt/format.h>
#include <glib-unix.h>
#include <glib.h>

#include <algorithm>
#include <string>

#include "base/log.hpp"
#include "platform/linux/x11/display.hpp"

namespace velto::platform::x11 {

namespace {

spdlog::logger& logger() {
    return log::get(log::target::tray);
}

// The modifier bit that Num Lock sets on this server's keymap, or 0.
unsigned num_lock_mask(Display* display) {
    KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    XModifierKeymap* map = XGetModifierMapping(display);
    if (map == nullptr) return 0;
    unsigned mask = 0;
    for (int modifier = 0; modifier < 8 && num_lock != 0; ++modifier)
        for (int i = 0; i < map->max_keypermod; ++i)
            if (map->modifiermap[modifier * map->max_keypermod + i] == num_lock) mask = 1u << modifier;
    XFreeModifiermap(map);
    return mask;
}

class X11StopKey final : public StopKey {
public:
    X11StopKey(Connection connection, KeyCode code, std::vector<unsigned> masks, std::function<void()> pressed)
        : connection_(std::move(connection)), code_(code), masks_(std::move(masks)), pressed_(std::move(pressed)) {
        source_ = g_unix_fd_add(ConnectionNumber(connection_.get()), G_IO_IN, &X11StopKey::readable, this);
    }
    ~X11StopKey() override {
        if (source_ != 0) g_source_remove(source_);
        for (unsigned mask : masks_) XUngrabKey(connection_.get(), code_, mask, connection_.root());
        (void)connection_.sync();
    }

private:
    static gboolean readable(gint, GIOCondition condition, gpointer self_ptr) {
        auto* self = static_cast<X11StopKey*>(self_ptr);
        Display* display = self->connection_.get();
        if ((condition & (G_IO_HUP | G_IO_ERR)) != 0) {
            logger().warn("停止键的 X 连接已断开，停止键不再可用");
            self->source_ = 0;
            return G_SOURCE_REMOVE;
        }
        bool pressed = false;
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            pressed = pressed || (event.type == KeyPress && event.xkey.keycode == self->code_);
        }
        // One pause for what arrived together (a held key repeats).
        if (pressed && self->pressed_) self->pressed_();
        return G_SOURCE_CONTINUE;
    }

    Connection connection_;
    KeyCode code_;
    std::vector<unsigned> masks_;
    std::function<void()> pressed_;
    guint source_ = 0;
};

Sentence<std::unique_ptr<StopKey>> grab_on_x11(std::function<void()> pressed) {
    auto connection = Connection::open();
    if (!connection) return std::unexpected(connection.error());
    Display* display = connection->get();
    KeyCode code = XKeysymToKeycode(display, XK_Pause);
    if (code == 0) return std::unexpected(std::string("键盘布局中没有 Pause 键"));
    // Held down, the key repeats as presses only; no release in between to read as a second press.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(display, True, &supported);
    auto masks = chord_masks(ControlMask | Mod1Mask, LockMask, num_lock_mask(display));
    for (unsigned mask : masks) XGrabKey(display, code, mask, connection->root(), False, GrabModeAsync, GrabModeAsync);
    if (auto synced = connection->sync(); !synced) {
        for (unsigned mask : masks) XUngrabKey(display, code, mask, connection->root());
        (void)connection->sync();
        return std::unexpected(
            fmt::format("{} 已被占用（正在运行的 Velto 或其他程序）：{}", stop_key_chord, synced.error()));
    }
    return std::unique_ptr<StopKey>(
        std::make_unique<X11StopKey>(std::move(*connection), code, std::move(masks), std::move(pressed)));
}

}  // namespace

std::vector<unsigned> chord_masks(unsigned chord, unsigned lock, unsigned num_lock) {
    std::vector<unsigned> masks;
    for (unsigned extra : {0u, lock, num_lock, lock | num_lock})
        if (std::ranges::find(masks, chord | extra) == masks.end()) masks.push_back(chord | extra);
    return masks;
}

Sentence<std::unique_ptr<StopKey>> watch_stop_key(bool wayland, std::function<void()> pressed) {
    if (wayland) return std::unexpected(std::string("Wayland 桌面没有可用的全局快捷键接口"));
    return grab_on_x11(std::move(pressed));
}

}  // namespace velto::platform::x11
