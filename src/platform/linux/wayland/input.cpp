#include "platform/linux/wayland/input.hpp"

#include <fmt/format.h>
#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/unique_fd.hpp"
#include "platform/linux/wayland/announced_keymap.hpp"
#include "platform/linux/wayland/kept_keyboard.hpp"
#include "platform/linux/wayland/keymap.hpp"
#include "platform/linux/wayland/layout.hpp"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace velto::platform::wayland {

namespace keys = desktop::keys;

namespace {

// A new keymap races with the focused client's reading of it: keys sent at once after the upload may
// be read with the old one or lost. A short pause and a round trip let it settle.
constexpr auto keymap_settle_pause = std::chrono::milliseconds(50);
// When the seat gains its keyboard with ours (a desktop whose only keyboards are virtual ones, before
// the kept keyboard is there), every window drops its keyboard object and asks for a new one at its
// own pace; keys that reach the seat before a window has asked are lost for it without a word (a
// window busy with another client's text took 100 ms). No client can see another's keyboard object,
// so this wait, paid only then, is all there is. The same holds for a pointer.
constexpr auto arrival_pause = std::chrono::milliseconds(300);
// Keys sent between two round trips, so that a long text never fills the socket's buffer.
constexpr std::size_t taps_per_roundtrip = 32;
constexpr std::uint32_t keymap_format_xkb_v1 = 1;
constexpr double wheel_step = 15.0;  // what one wheel notch scrolls in libinput's units

// The real modifier bits of the uploaded keymap (XKB numbers the real modifiers first, in this order).
std::uint32_t modifier_bit(Keysym keysym) {
    switch (keysym) {
        case keys::shift_l:
            return 1u << 0;
        case keys::control_l:
            return 1u << 2;
        case keys::alt_l:
            return 1u << 3;  // Mod1
        case keys::super_l:
            return 1u << 6;  // Mod4
        default:
            return 0;
    }
}

std::uint32_t now_ms() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::uint32_t evdev_button(desktop::MouseButton button) {
    switch (button) {
        case desktop::MouseButton::Right:
            return BTN_RIGHT;
        case desktop::MouseButton::Middle:
            return BTN_MIDDLE;
        case desktop::MouseButton::Left:
            break;
    }
    return BTN_LEFT;
}

std::string keysym_text(Keysym keysym) {
    if ((keysym & 0xFF000000u) == 0x01000000u) return fmt::format("U+{:04X}", keysym & 0x00FFFFFFu);
    return fmt::format("0x{:x}", keysym);
}

}  // namespace

struct Input::State {
    Connection& connection;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    KeymapPlan keymap;
    std::optional<AnnouncedKeymap> announced;
    std::string confirmed;          // the announced keymap last found to carry `keymap`
    std::size_t arrivals_seen = 0;  // the seat's keyboard and pointer arrivals already waited for
    std::size_t uploads = 0;
    std::size_t taps_since_roundtrip = 0;
    bool keys_unsettled = false;              // keys sent since the last settling pause
    std::vector<std::uint32_t> held_keys;     // evdev key codes, in press order
    std::vector<std::uint32_t> held_buttons;  // evdev button codes, in press order
    std::uint32_t modifiers = 0;              // the modifier bits the held keys make

    explicit State(Connection& c) : connection(c), announced(std::in_place, c) {}

    ~State() {
        release_all();
        announced.reset();
        if (keyboard != nullptr) zwp_virtual_keyboard_v1_destroy(keyboard);
        if (pointer != nullptr) zwlr_virtual_pointer_v1_destroy(pointer);
        (void)connection.roundtrip();  // nothing left to report to
    }

    Sentence<void> check() {
        if (auto failed = connection.failure()) return refuse(*failed);
        return {};
    }

    // A new pointer may give the seat its pointer capability only now: the focused client then has to
    // ask for its own pointer object before any event can reach it: the settling pause covers it.
    Sentence<zwlr_virtual_pointer_v1*> ensure_pointer() {
        if (pointer == nullptr) {
            arrivals_seen = connection.keyboard_arrivals() + connection.pointer_arrivals();
            pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(connection.virtual_pointer_manager(),
                                                                             connection.seat());
            if (pointer == nullptr) return refuse("无法创建虚拟指针");
            if (auto settled = settle(); !settled) return std::unexpected(settled.error());
        }
        return pointer;
    }

    // A round trip, a pause for the focused window, a round trip. The pause is longer when the seat's
    // keyboard or pointer has just arrived.
    Sentence<void> settle() {
        if (auto sent = connection.roundtrip(); !sent) return sent;
        const std::size_t arrivals = connection.keyboard_arrivals() + connection.pointer_arrivals();
        const bool arrived = arrivals > arrivals_seen;
        arrivals_seen = arrivals;
        std::this_thread::sleep_for(arrived ? arrival_pause : keymap_settle_pause);
        keys_unsettled = false;
        return connection.roundtrip();
    }

    Sentence<void> upload_keymap() {
        // Keys still on their way to the focused client are lost when a new keymap overtakes them (the
        // first word of a line went missing): they settle under the keymap they were sent with.
        if (keys_unsettled)
            if (auto settled = settle(); !settled) return settled;
        std::string text = keymap.text();
        UniqueFd fd(::memfd_create("velto-keymap", MFD_CLOEXEC));
        if (!fd.valid()) return refuse("无法为键盘布局建立共享内存");
        // The compositor reads the keymap with its terminating NUL.
        if (::write(fd.get(), text.c_str(), text.size() + 1) != static_cast<ssize_t>(text.size() + 1))
            return refuse("无法写入键盘布局");
        zwp_virtual_keyboard_v1_keymap(keyboard, keymap_format_xkb_v1, fd.get(),
                                       static_cast<std::uint32_t>(text.size() + 1));
        ++uploads;
        confirmed.clear();
        if (auto settled = settle(); !settled) return settled;
        return confirm_keymap("Wayland 合成器没有换上本程序的键盘布局，按键未发送");
    }

    // Gives the seat to this keyboard (a change of modifiers does, without a key reaching the window)
    // and checks that the keymap the seat then announces is the plan's: keys sent are read as meant.
    Sentence<void> confirm_keymap(std::string_view failure) {
        if (!announced->watch()) return refuse(std::string(failure));
        const std::uint32_t toggled = modifiers ^ modifier_bit(keys::shift_l);
        zwp_virtual_keyboard_v1_modifiers(keyboard, toggled, 0, 0, 0);
        zwp_virtual_keyboard_v1_modifiers(keyboard, modifiers, 0, 0, 0);
        if (auto answered = connection.roundtrip(); !answered) return answered;
        if (announced->heard() == 0) return refuse(std::string(failure));
        if (announced->last() != confirmed) {
            if (!keymap.carried_by(announced->last())) return refuse(std::string(failure));
            confirmed = announced->last();
        }
        return {};
    }

    // After the keys: the seat still reads this keyboard with the plan's keymap (nothing replaced it
    // half-way, as a compositor applying its own layout to every keyboard would).
    Sentence<void> confirm_sent() {
        if (auto answered = connection.roundtrip(); !answered) return answered;
        return confirm_keymap("输入时 Wayland 合成器换掉了本程序的键盘布局，文字可能有误");
    }

    Sentence<void> ensure_keyboard(std::span<const Keysym> coming = {}) {
        const bool created = keyboard == nullptr;
        if (created) {
            arrivals_seen = connection.keyboard_arrivals() + connection.pointer_arrivals();
            keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(connection.virtual_keyboard_manager(),
                                                                               connection.seat());
            if (keyboard == nullptr) return refuse("无法创建虚拟键盘");
        }
        // Every character of the text that fits gets its keycode now, so that a line usually costs one
        // upload, made before its first key.
        bool lent = false;
        for (Keysym keysym : coming)
            if (!keymap.keycode_of(keysym) && keymap.spare() > 0) lent = keymap.lend(keysym) || lent;
        if (!created && !lent) return {};
        if (auto uploaded = upload_keymap(); !uploaded) return uploaded;
        // Ours is on the seat now: the kept keyboard joins without the seat's keyboard coming and going.
        if (created) keep_seat_keyboard();
        return {};
    }

    // The compositor does not work out modifiers from a virtual keyboard's keys: they are sent along.
    Sentence<void> send_key(std::uint32_t keycode, bool down, Keysym keysym = 0) {
        std::uint32_t key = keycode - 8;
        zwp_virtual_keyboard_v1_key(keyboard, now_ms(), key,
                                    down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        if (std::uint32_t bit = modifier_bit(keysym); bit != 0) {
            modifiers = down ? (modifiers | bit) : (modifiers & ~bit);
            zwp_virtual_keyboard_v1_modifiers(keyboard, modifiers, 0, 0, 0);
        }
        if (down) {
            held_keys.push_back(key);
        } else if (auto it = std::find(held_keys.rbegin(), held_keys.rend(), key); it != held_keys.rend()) {
            held_keys.erase(std::next(it).base());
        }
        return check();
    }

    Sentence<void> send_button(std::uint32_t button, bool down) {
        auto made = ensure_pointer();
        if (!made) return std::unexpected(made.error());
        zwlr_virtual_pointer_v1_button(pointer, now_ms(), button,
                                       down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
        zwlr_virtual_pointer_v1_frame(pointer);
        if (down) {
            held_buttons.push_back(button);
        } else if (auto it = std::find(held_buttons.rbegin(), held_buttons.rend(), button); it != held_buttons.rend()) {
            held_buttons.erase(std::next(it).base());
        }
        return check();
    }

    // The keycode of a keysym, lending it one (and the lends `upcoming` asks for) with a new keymap.
    Sentence<std::uint32_t> keycode_for(Keysym keysym, std::span<const Keysym> upcoming = {}) {
        if (auto code = keymap.keycode_of(keysym)) return *code;
        if (keymap.spare() == 0) keymap.take_back();
        if (!keymap.lend(keysym)) return refuse(fmt::format("键盘上没有空闲的键位，无法输入 {}", keysym_text(keysym)));
        // One upload for as many of the coming characters as fit: each upload costs a settling pause.
        for (Keysym next : upcoming) {
            if (keymap.spare() == 0) break;
            keymap.lend(next);
        }
        if (auto uploaded = upload_keymap(); !uploaded) return std::unexpected(uploaded.error());
        return *keymap.keycode_of(keysym);
    }

    Sentence<void> tap(Keysym keysym, std::span<const Keysym> upcoming = {}) {
        if (auto ready = ensure_keyboard(); !ready) return ready;
        auto code = keycode_for(keysym, upcoming);
        if (!code) return std::unexpected(code.error());
        auto result = send_key(*code, true, keysym);
        if (result) result = send_key(*code, false, keysym);
        keys_unsettled = true;
        if (result && ++taps_since_roundtrip >= taps_per_roundtrip) {
            taps_since_roundtrip = 0;
            result = connection.roundtrip();
        }
        return result;
    }

    void release_all() {
        for (auto it = held_keys.rbegin(); it != held_keys.rend(); ++it)
            zwp_virtual_keyboard_v1_key(keyboard, now_ms(), *it, WL_KEYBOARD_KEY_STATE_RELEASED);
        if (modifiers != 0) zwp_virtual_keyboard_v1_modifiers(keyboard, 0, 0, 0, 0);
        modifiers = 0;
        for (auto it = held_buttons.rbegin(); it != held_buttons.rend(); ++it) {
            zwlr_virtual_pointer_v1_button(pointer, now_ms(), *it, WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(pointer);
        }
        held_keys.clear();
        held_buttons.clear();
    }
};

Input::Input(std::unique_ptr<State> state) : state_(std::move(state)) {}
Input::Input(Input&&) noexcept = default;
Input& Input::operator=(Input&&) noexcept = default;
Input::~Input() = default;

Sentence<Input> Input::open(Connection& connection) {
    if (connection.seat() == nullptr)
        return refuse(fmt::format("Wayland 显示 {} 没有输入座位（wl_seat）", display_name()));
    if (connection.virtual_pointer_manager() == nullptr)
        return refuse(fmt::format("Wayland 合成器不支持虚拟指针（{}）", virtual_pointer_global));
    if (connection.virtual_keyboard_manager() == nullptr)
        return refuse(fmt::format("Wayland 合成器不支持虚拟键盘（{}）", virtual_keyboard_global));
    return Input(std::make_unique<State>(connection));
}

std::size_t Input::keymaps_uploaded() const {
    return state_->uploads;
}

Sentence<void> Input::move_pointer(desktop::Point to, std::span<const desktop::Monitor> layout) {
    auto box = layout_box(layout);
    if (!box) return refuse("没有可用的显示器，无法移动指针");
    auto pointer = state_->ensure_pointer();
    if (!pointer) return std::unexpected(pointer.error());
    auto motion = absolute_motion(to, *box);
    zwlr_virtual_pointer_v1_motion_absolute(*pointer, now_ms(), motion.x, motion.y, motion.x_extent, motion.y_extent);
    zwlr_virtual_pointer_v1_frame(*pointer);
    return state_->connection.roundtrip();
}

Sentence<void> Input::press_button(desktop::MouseButton button) {
    if (auto r = state_->send_button(evdev_button(button), true); !r) return r;
    return state_->connection.roundtrip();
}

Sentence<void> Input::release_button(desktop::MouseButton button) {
    if (auto r = state_->send_button(evdev_button(button), false); !r) return r;
    return state_->connection.roundtrip();
}

Sentence<void> Input::click(desktop::MouseButton button) {
    auto code = evdev_button(button);
    auto result = state_->send_button(code, true);
    if (result) result = state_->send_button(code, false);
    if (!result) return result;
    return state_->connection.roundtrip();
}

Sentence<void> Input::scroll(std::int32_t down, std::int32_t right) {
    auto pointer = state_->ensure_pointer();
    if (!pointer) return std::unexpected(pointer.error());
    zwlr_virtual_pointer_v1_axis_source(*pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
    for (auto [axis, steps] :
         {std::pair{WL_POINTER_AXIS_VERTICAL_SCROLL, down}, std::pair{WL_POINTER_AXIS_HORIZONTAL_SCROLL, right}}) {
        if (steps == 0) continue;
        zwlr_virtual_pointer_v1_axis_discrete(*pointer, now_ms(), axis, wl_fixed_from_double(wheel_step * steps),
                                              steps);
    }
    zwlr_virtual_pointer_v1_frame(*pointer);
    return state_->connection.roundtrip();
}

Sentence<void> Input::press_key(Keysym keysym) {
    if (auto ready = state_->ensure_keyboard(); !ready) return ready;
    // A held key is a modifier of a combination: only the keys the keymap always has qualify.
    auto code = state_->keymap.keycode_of(keysym);
    if (!code) return refuse(fmt::format("键盘上没有 {} 键", keysym_text(keysym)));
    if (auto r = state_->send_key(*code, true, keysym); !r) return r;
    return state_->connection.roundtrip();
}

Sentence<void> Input::release_key(Keysym keysym) {
    if (auto ready = state_->ensure_keyboard(); !ready) return ready;
    auto code = state_->keymap.keycode_of(keysym);
    if (!code) return refuse(fmt::format("键盘上没有 {} 键", keysym_text(keysym)));
    if (auto r = state_->send_key(*code, false, keysym); !r) return r;
    return state_->connection.roundtrip();
}

Sentence<void> Input::tap(Keysym keysym) {
    if (auto r = state_->tap(keysym); !r) return r;
    return state_->confirm_sent();
}

Sentence<void> Input::type_text(std::u32string_view text, const desktop::Interrupt& interrupt) {
    std::vector<Keysym> keysyms;
    keysyms.reserve(text.size());
    for (char32_t c : text) keysyms.push_back(keys::for_char(c));
    if (auto ready = state_->ensure_keyboard(keysyms); !ready) return ready;
    for (std::size_t i = 0; i < keysyms.size(); ++i) {
        if (auto stop = interrupt ? interrupt() : std::nullopt) {
            (void)state_->connection.roundtrip();
            return std::unexpected(std::move(*stop));
        }
        auto upcoming = std::span<const Keysym>(keysyms).subspan(i + 1);
        if (auto r = state_->tap(keysyms[i], upcoming); !r) return r;
    }
    return state_->confirm_sent();
}

}  // namespace velto::platform::wayland
