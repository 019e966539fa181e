#include "platform/linux/x11/input.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "base/text.hpp"
#include "platform/linux/x11/borrowed_keys.hpp"
#include "platform/linux/x11/lent_keys.hpp"
#include "platform/linux/x11/receipts.hpp"

// Xlib last: its macros must not reach the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace velto::platform::x11 {

namespace keys = desktop::keys;

// The key table speaks XKB keysyms; check that they are X's own values.
static_assert(keys::tab == XK_Tab && keys::enter == XK_Return && keys::escape == XK_Escape && keys::space == XK_space);
static_assert(keys::backspace == XK_BackSpace && keys::del == XK_Delete && keys::home == XK_Home &&
              keys::end == XK_End);
static_assert(keys::left == XK_Left && keys::up == XK_Up && keys::right == XK_Right && keys::down == XK_Down);
static_assert(keys::page_up == XK_Page_Up && keys::page_down == XK_Page_Down && keys::f1 == XK_F1 &&
              keys::f1 + 11 == XK_F12);
static_assert(keys::shift_l == XK_Shift_L && keys::control_l == XK_Control_L && keys::alt_l == XK_Alt_L &&
              keys::super_l == XK_Super_L);

namespace {

// Empty keycodes the lender may map characters to: a larger pool means fewer reuses, and a reuse
// waits for the receiver to catch up.
constexpr std::size_t spare_pool_size = 48;

struct KeyLocation {
    KeyCode code = 0;
    int level = 0;      // 0 plain, 1 with Shift
    bool lent = false;  // a spare keycode lent to the character
};

// The core keyboard mapping, kept in step with the changes this connection makes.
class Keymap {
public:
    explicit Keymap(Display* display) {
        XDisplayKeycodes(display, &min_, &max_);
        int count = max_ - min_ + 1;
        KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(min_), count, &per_code_);
        if (syms != nullptr) {
            syms_.assign(syms, syms + static_cast<std::size_t>(count) * per_code_);
            XFree(syms);
        } else {
            per_code_ = 0;
        }
    }

    // Levels 0 and 1 of group 1, with the core rules for a key that lists one keysym.
    std::pair<KeySym, KeySym> levels(int code) const {
        if (per_code_ == 0) return {NoSymbol, NoSymbol};
        const KeySym* s = &syms_[static_cast<std::size_t>(code - min_) * per_code_];
        KeySym first = s[0];
        KeySym second = per_code_ > 1 ? s[1] : NoSymbol;
        if (second == NoSymbol && first != NoSymbol) {
            KeySym lower = 0, upper = 0;
            XConvertCase(first, &lower, &upper);
            return lower != upper ? std::pair{lower, upper} : std::pair{first, first};
        }
        return {first, second};
    }

    std::optional<KeyLocation> find(KeySym keysym) const {
        for (int level = 0; level < 2; ++level)
            for (int code = min_; code <= max_; ++code) {
                auto [plain, shifted] = levels(code);
                if ((level == 0 ? plain : shifted) == keysym) return KeyLocation{static_cast<KeyCode>(code), level};
            }
        return std::nullopt;
    }

    // The first two keysyms as stored, without the core rules.
    std::pair<unsigned long, unsigned long> first_two(int code) const {
        if (per_code_ < 2 || code < min_ || code > max_) return {NoSymbol, NoSymbol};
        const KeySym* s = &syms_[static_cast<std::size_t>(code - min_) * per_code_];
        return {s[0], s[1]};
    }

    bool is_empty(int code) const {
        if (per_code_ == 0) return false;
        const KeySym* s = &syms_[static_cast<std::size_t>(code - min_) * per_code_];
        return std::all_of(s, s + per_code_, [](KeySym k) { return k == NoSymbol; });
    }

    void set(int code, KeySym plain, KeySym shifted) {
        KeySym* s = &syms_[static_cast<std::size_t>(code - min_) * per_code_];
        std::fill(s, s + per_code_, NoSymbol);
        s[0] = plain;
        if (per_code_ > 1) s[1] = shifted;
    }

    int min() const { return min_; }
    int max() const { return max_; }

private:
    int min_ = 8, max_ = 255, per_code_ = 0;
    std::vector<KeySym> syms_;
};

Display* with_leftovers_taken_back(Display* display) {
    take_back_left_by_dead(display);
    return display;
}

bool is_cased(KeySym keysym) {
    KeySym lower = 0, upper = 0;
    XConvertCase(keysym, &lower, &upper);
    return lower != upper;
}

std::string keysym_text(KeySym keysym) {
    if ((keysym & 0xFF000000u) == 0x01000000u) return fmt::format("U+{:04X}", keysym & 0x00FFFFFFu);
    const char* name = XKeysymToString(keysym);
    return name != nullptr ? std::string(name) : fmt::format("0x{:x}", keysym);
}

}  // namespace

struct Input::State {
    Connection& connection;
    Keymap keymap;
    bool caps_lock = false;
    std::vector<KeyCode> held_keys;      // in press order
    std::vector<unsigned> held_buttons;  // in press order
    // Asks the receiving window to confirm it has read our keys; opened at the first need.
    std::optional<Sentence<Receipts>> receipts;
    // Keycodes a dead instance left borrowed are put back before the keymap is read, so they count as
    // spare again and no character is typed through them.
    // Keycodes lent to characters stay out of the layout this input types with: they are the lender's.
    explicit State(Connection& c) : connection(c), keymap(with_leftovers_taken_back(connection.get())) {
        const auto lent =
            KeyLender::shared().lent_on(display(), [this](std::uint8_t code) { return keymap.first_two(code); });
        for (auto code : lent) keymap.set(code, NoSymbol, NoSymbol);
        XkbStateRec state{};
        if (XkbGetState(connection.get(), XkbUseCoreKbd, &state) == Success)
            caps_lock = (state.locked_mods & LockMask) != 0;
    }

    Display* display() const { return connection.get(); }

    Sentence<void> send_key(KeyCode code, bool down) {
        if (!XTestFakeKeyEvent(display(), code, down ? True : False, CurrentTime))
            return refuse(fmt::format("XTEST 未能发送按键 {}", static_cast<int>(code)));
        if (down) {
            held_keys.push_back(code);
        } else if (auto it = std::find(held_keys.rbegin(), held_keys.rend(), code); it != held_keys.rend()) {
            held_keys.erase(std::next(it).base());
        }
        return {};
    }

    Sentence<void> send_button(unsigned button, bool down) {
        if (!XTestFakeButtonEvent(display(), button, down ? True : False, CurrentTime))
            return refuse(fmt::format("XTEST 未能发送鼠标按键 {}", button));
        if (down) {
            held_buttons.push_back(button);
        } else if (auto it = std::find(held_buttons.rbegin(), held_buttons.rend(), button); it != held_buttons.rend()) {
            held_buttons.erase(std::next(it).base());
        }
        return {};
    }

    bool holds(KeyCode code) const { return std::find(held_keys.begin(), held_keys.end(), code) != held_keys.end(); }

    // The empty keycodes, from the top, that no held key uses.
    std::vector<std::uint8_t> spare_keycodes() const {
        std::vector<std::uint8_t> spares;
        for (int code = keymap.max(); code >= keymap.min() && spares.size() < spare_pool_size; --code)
            if (keymap.is_empty(code) && !holds(static_cast<KeyCode>(code)))
                spares.push_back(static_cast<KeyCode>(code));
        return spares;
    }

    Receipts* asker() {
        if (!receipts) receipts = Receipts::open(display());
        return *receipts ? &**receipts : nullptr;
    }

    Sentence<Receipt> confirm() {
        Receipts* r = asker();
        if (r == nullptr) return Receipt::cannot_ask;
        return r->confirm(display());
    }

    // `upcoming`: the keysyms off the layout that the text types next.
    Sentence<KeyLocation> locate(KeySym keysym, std::span<const unsigned long> upcoming) {
        if (auto found = keymap.find(keysym)) return *found;
        auto lent = KeyLender::shared().lend(
            display(), keysym, upcoming, [this] { return spare_keycodes(); }, [this] { return confirm(); });
        if (!lent) {
            if (KeyLender::shared().pool_size(display(), [this] { return spare_keycodes(); }) == 0)
                return refuse(fmt::format("键盘上没有空闲的键位，无法输入 {}", keysym_text(keysym)));
            return std::unexpected(lent.error());
        }
        return KeyLocation{lent->code, lent->level, true};
    }

    // How many keycodes the characters of the text off the layout need at once (a letter's two cases
    // share one).
    std::size_t keycodes_needed(std::u32string_view text) const {
        std::set<KeySym> needed;
        for (char32_t c : text) {
            const KeySym keysym = keys::for_char(c);
            if (keymap.find(keysym)) continue;
            KeySym lower = 0, upper = 0;
            XConvertCase(keysym, &lower, &upper);
            needed.insert(lower);
        }
        return needed.size();
    }

    // Without a receiver that confirms what it has read, no keycode may be given another character
    // within one typing: a text that needs more than there are is refused before any key is sent.
    Sentence<void> check_unconfirmed_fits(std::u32string_view text) {
        const auto needed = keycodes_needed(text);
        if (needed == 0) return {};
        auto& lender = KeyLender::shared();
        const auto pool = lender.pool_size(display(), [this] { return spare_keycodes(); });
        if (needed <= pool) return {};
        Receipts* r = asker();
        if (r != nullptr && r->can_ask(display())) return {};
        return refuse(
            fmt::format("当前窗口不回应输入确认，一次最多只能输入 {} 个键盘上没有的不同字符，文字未输入", pool));
    }

    // After a typing that used lent keycodes: the receiver confirms it has read every key before the
    // typing counts as done, so that nothing given back or lent again later can change what it reads.
    Sentence<void> confirm_lent_keys() {
        auto& lender = KeyLender::shared();
        if (!lender.unconfirmed()) return {};
        const auto upto = lender.lent_taps();
        auto receipt = confirm();
        if (!receipt) return std::unexpected(receipt.error());
        if (*receipt == Receipt::confirmed) lender.confirmed(upto);
        return {};
    }

    Sentence<void> tap(KeySym keysym, std::span<const unsigned long> upcoming = {}) {
        auto location = locate(keysym, upcoming);
        if (!location) return std::unexpected(location.error());
        bool shift = location->level == 1;
        // Caps Lock would flip the case of a typed letter; inside a combination the held keys are the
        // whole request, so no Shift is added there (Ctrl+A must not become Ctrl+Shift+A).
        if (caps_lock && is_cased(keysym) && held_keys.empty()) shift = !shift;
        KeyCode shift_code = XKeysymToKeycode(display(), XK_Shift_L);
        bool add_shift = shift && shift_code != 0 && !holds(shift_code);
        if (add_shift)
            if (auto r = send_key(shift_code, true); !r) return r;
        auto result = send_key(location->code, true);
        if (result) result = send_key(location->code, false);
        if (add_shift) send_key(shift_code, false);
        KeyLender::shared().tapped(location->lent ? std::optional<std::uint8_t>(location->code) : std::nullopt);
        return result;
    }

    void release_all() {
        for (auto it = held_keys.rbegin(); it != held_keys.rend(); ++it)
            XTestFakeKeyEvent(display(), *it, False, CurrentTime);
        for (auto it = held_buttons.rbegin(); it != held_buttons.rend(); ++it)
            XTestFakeButtonEvent(display(), *it, False, CurrentTime);
        held_keys.clear();
        held_buttons.clear();
        XSync(display(), False);
    }
};

Input::Input(std::unique_ptr<State> state) : state_(std::move(state)) {}
Input::Input(Input&&) noexcept = default;
Input& Input::operator=(Input&& other) noexcept {
    if (this != &other) {
        if (state_) state_->release_all();
        state_ = std::move(other.state_);
    }
    return *this;
}

Input::~Input() {
    if (!state_) return;
    state_->release_all();
    state_->connection.take_error();  // nothing left to report to
}

Sentence<Input> Input::open(Connection& connection) {
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(connection.get(), &event_base, &error_base, &major, &minor))
        return refuse(fmt::format("X 显示 {} 不支持 XTEST 扩展", display_name()));
    return Input(std::make_unique<State>(connection));
}

Sentence<void> Input::move_pointer(std::int32_t x, std::int32_t y) {
    if (!XTestFakeMotionEvent(state_->display(), -1, x, y, CurrentTime)) return refuse("XTEST 未能移动指针");
    return state_->connection.sync();
}

Sentence<void> Input::click(desktop::MouseButton button) {
    switch (button) {
        case desktop::MouseButton::Right:
            return click(Button::Right);
        case desktop::MouseButton::Middle:
            return click(Button::Middle);
        case desktop::MouseButton::Left:
            break;
    }
    return click(Button::Left);
}

Sentence<void> Input::click(Button button) {
    auto number = static_cast<unsigned>(button);
    auto result = state_->send_button(number, true);
    if (result) result = state_->send_button(number, false);
    if (!result) return result;
    return state_->connection.sync();
}

Sentence<void> Input::scroll(std::int32_t down, std::int32_t right) {
    const auto turn = [this](std::int32_t steps, unsigned negative, unsigned positive) -> Sentence<void> {
        const unsigned number = steps < 0 ? negative : positive;
        for (std::int64_t i = 0; i < std::abs(static_cast<std::int64_t>(steps)); ++i) {
            auto result = state_->send_button(number, true);
            if (result) result = state_->send_button(number, false);
            if (!result) return result;
        }
        return {};
    };
    if (auto r = turn(down, 4, 5); !r) return r;
    if (auto r = turn(right, 6, 7); !r) return r;
    return state_->connection.sync();
}

Sentence<void> Input::press_key(Keysym keysym) {
    // A held key is a modifier: a borrowed keycode would carry no modifier bit, so only real keys qualify.
    auto location = state_->keymap.find(keysym);
    if (!location) return refuse(fmt::format("键盘上没有 {} 键", keysym_text(keysym)));
    if (auto r = state_->send_key(location->code, true); !r) return r;
    return state_->connection.sync();
}

Sentence<void> Input::release_key(Keysym keysym) {
    auto location = state_->keymap.find(keysym);
    if (!location) return refuse(fmt::format("键盘上没有 {} 键", keysym_text(keysym)));
    if (auto r = state_->send_key(location->code, false); !r) return r;
    return state_->connection.sync();
}

Sentence<void> Input::tap(Keysym keysym) {
    if (auto r = state_->tap(keysym); !r) return r;
    return state_->connection.sync();
}

Sentence<void> Input::type_text(std::u32string_view text, const desktop::Interrupt& interrupt) {
    if (auto fits = state_->check_unconfirmed_fits(text); !fits) return fits;
    // The keysyms off the layout, in order: each lending looks ahead at those still to come.
    std::vector<unsigned long> off_layout;
    for (char32_t c : text)
        if (const KeySym keysym = keys::for_char(c); !state_->keymap.find(keysym)) off_layout.push_back(keysym);
    std::size_t next_off = 0;
    for (char32_t c : text) {
        if (auto stop = interrupt ? interrupt() : std::nullopt) {
            (void)state_->connection.sync();
            return std::unexpected(std::move(*stop));
        }
        const KeySym keysym = keys::for_char(c);
        if (next_off < off_layout.size() && off_layout[next_off] == keysym) ++next_off;
        if (auto r = state_->tap(keysym, std::span(off_layout).subspan(next_off)); !r) return r;
    }
    if (auto r = state_->connection.sync(); !r) return r;
    return state_->confirm_lent_keys();
}

}  // namespace velto::platform::x11
