#include "platform/linux/x11/lent_keys.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "platform/linux/x11/borrowed_keys.hpp"
#include "platform/linux/x11/display.hpp"
#include "platform/linux/x11/keymap_change.hpp"

// Xlib last: its macros must not reach the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velto::platform::x11 {

namespace {

// A keycode typed this recently is not given another character yet: the receiver may not have read it.
constexpr auto reuse_pause = std::chrono::milliseconds(150);
// What a receiver is given to work through the last keys before they go back at once (a backend
// that goes): longer after long texts.
constexpr auto settle_pause_base = std::chrono::milliseconds(100);
constexpr auto settle_pause_per_tap = std::chrono::microseconds(2000);
constexpr auto settle_pause_max = std::chrono::milliseconds(1500);

std::string name_of(Display* display) {
    const char* name = DisplayString(display);
    return name != nullptr ? std::string(name) : std::string();
}

// Whether the server still maps the keycode as the lending did.
bool shows(Display* display, std::uint8_t code, unsigned long plain, unsigned long shifted) {
    int per_code = 0;
    KeySym* syms = XGetKeyboardMapping(display, code, 1, &per_code);
    if (syms == nullptr) return false;
    const bool same = per_code >= 2 && syms[0] == plain && syms[1] == shifted;
    XFree(syms);
    return same;
}

// A keysym's two cases, for the two levels of a keycode; the keysym twice when it has no case.
std::array<KeySym, 2> both_cases(KeySym keysym) {
    KeySym lower = 0, upper = 0;
    XConvertCase(keysym, &lower, &upper);
    return lower != upper ? std::array{lower, upper} : std::array<KeySym, 2>{keysym, keysym};
}

}  // namespace

KeyLender& KeyLender::shared() {
    static KeyLender lender;
    return lender;
}

KeyLender::~KeyLender() {
    // The reaper goes first (it is woken by the stop); what is still lent is left noted on the server
    // for the next instance, as a process that ends mid-typing leaves it.
    reaper_ = {};
}

std::vector<std::uint8_t> KeyLender::lent_on(Display* display, const KeysymsOf& keysyms_of) {
    std::lock_guard lock(mutex_);
    if (name_of(display) != display_name_) {
        forget_locked();
        display_name_ = name_of(display);
        return {};
    }
    std::erase_if(lent_, [&](const Lent& l) { return keysyms_of(l.code) != std::pair{l.plain, l.shifted}; });
    // The spares are found again in the new input's keymap: the layout may have changed meanwhile.
    spares_found_ = false;
    std::vector<std::uint8_t> codes;
    for (const auto& l : lent_) codes.push_back(l.code);
    return codes;
}

Sentence<LentKey> KeyLender::lend(Display* display, unsigned long keysym, std::span<const unsigned long> upcoming,
                                  const FindSpares& find_spares, const Confirm& confirm) {
    std::lock_guard lock(mutex_);
    if (name_of(display) != display_name_) {
        forget_locked();
        display_name_ = name_of(display);
    }
    const auto syms = both_cases(keysym);
    const int level = (syms[0] != syms[1] && keysym == syms[1]) ? 1 : 0;
    const auto now = Clock::now();
    last_tap_ = now;

    const auto lent_to = [&](const std::array<KeySym, 2>& pair) {
        return std::ranges::find_if(lent_, [&](const Lent& l) { return l.plain == pair[0] && l.shifted == pair[1]; });
    };
    if (auto it = lent_to(syms); it != lent_.end()) {
        it->last_use = now;
        return LentKey{it->code, level};
    }

    if (!spares_found_) {
        spares_ = find_spares();
        spares_found_ = true;
    }
    if (spares_.empty()) return refuse("键盘上没有空闲的键位");

    // The characters the text needs next, in order, without repeats: what is mapped now with this one.
    std::vector<std::array<KeySym, 2>> wanted{syms};
    for (std::size_t i = 0; i < upcoming.size() && i < 4 * spares_.size(); ++i) {
        const auto pair = both_cases(upcoming[i]);
        if (std::ranges::find(wanted, pair) == wanted.end()) wanted.push_back(pair);
    }
    const auto needed_soon = [&](const Lent& l) {
        return std::ranges::find(wanted, std::array<KeySym, 2>{l.plain, l.shifted}) != wanted.end();
    };
    std::erase_if(wanted, [&](const auto& pair) { return pair != syms && lent_to(pair) != lent_.end(); });

    // Keycodes that may take a character now: spares not lent yet, then lent ones whose keys the
    // receiver has confirmed, typed longest ago first, those the text needs soon last.
    const auto reusable = [&] {
        std::vector<std::uint8_t> codes;
        for (auto code : spares_)
            if (std::ranges::none_of(lent_, [&](const Lent& l) { return l.code == code; })) codes.push_back(code);
        std::vector<const Lent*> confirmed;
        for (const auto& l : lent_)
            if (l.last_tap <= confirmed_upto_) confirmed.push_back(&l);
        std::ranges::stable_sort(confirmed, {}, [](const Lent* l) { return l->last_use; });
        std::ranges::stable_partition(confirmed, [&](const Lent* l) { return !needed_soon(*l); });
        for (const Lent* l : confirmed)
            if (!needed_soon(*l) || codes.empty()) codes.push_back(l->code);
        return codes;
    };
    auto codes = reusable();
    if (codes.empty()) {
        // Every keycode carries a key the receiver may not have read yet: it says when it has.
        const auto upto = lent_taps_;
        auto receipt = confirm();
        if (!receipt) return std::unexpected(receipt.error());
        if (*receipt == Receipt::confirmed) {
            confirmed_upto_ = upto;
            codes = reusable();
        } else {
            // Nobody to ask: the one typed longest ago, after a pause that is the receiver's time to read it.
            const Lent& oldest = *std::ranges::min_element(lent_, {}, &Lent::last_use);
            if (const auto free_at = oldest.last_use + reuse_pause; free_at > Clock::now()) {
                XSync(display, False);  // its key is with the server before the wait starts
                std::this_thread::sleep_until(free_at);
            }
            codes = {oldest.code};
        }
    }
    if (codes.size() > wanted.size()) codes.resize(wanted.size());
    wanted.resize(codes.size());

    // Noted before they are mapped: a kill between the two leaves entries that name what the keycodes
    // do not carry yet (their earlier entries name what they do).
    const auto later = Clock::now();
    for (std::size_t i = 0; i < codes.size(); ++i) {
        note_borrowed(display, codes[i], wanted[i][0], wanted[i][1]);
        auto it = std::ranges::find(lent_, codes[i], &Lent::code);
        if (it == lent_.end()) it = lent_.insert(lent_.end(), Lent{codes[i], NoSymbol, NoSymbol, later, 0});
        it->plain = wanted[i][0];
        it->shifted = wanted[i][1];
        it->last_use = later;
        it->last_tap = 0;
    }
    std::vector<KeyChange> changes;
    for (std::size_t i = 0; i < codes.size(); ++i) changes.push_back(KeyChange{codes[i], {wanted[i][0], wanted[i][1]}});
    change_keys(display, changes);
    start_reaper_locked();
    return LentKey{codes.front(), level};
}

std::size_t KeyLender::pool_size(Display* display, const FindSpares& find_spares) {
    std::lock_guard lock(mutex_);
    if (name_of(display) != display_name_) {
        forget_locked();
        display_name_ = name_of(display);
    }
    if (!spares_found_) {
        spares_ = find_spares();
        spares_found_ = true;
    }
    return spares_.size();
}

bool KeyLender::has_lent(unsigned long keysym) {
    std::lock_guard lock(mutex_);
    const auto syms = both_cases(keysym);
    return std::ranges::any_of(lent_, [&](const Lent& l) { return l.plain == syms[0] && l.shifted == syms[1]; });
}

void KeyLender::tapped(std::optional<std::uint8_t> code) {
    std::lock_guard lock(mutex_);
    if (lent_.empty()) return;
    ++taps_;
    last_tap_ = Clock::now();
    if (!code) return;
    if (auto it = std::ranges::find(lent_, *code, &Lent::code); it != lent_.end()) it->last_tap = ++lent_taps_;
}

std::uint64_t KeyLender::lent_taps() {
    std::lock_guard lock(mutex_);
    return lent_taps_;
}

bool KeyLender::unconfirmed() {
    std::lock_guard lock(mutex_);
    return std::ranges::any_of(lent_, [&](const Lent& l) { return l.last_tap > confirmed_upto_; });
}

void KeyLender::confirmed(std::uint64_t upto) {
    std::lock_guard lock(mutex_);
    confirmed_upto_ = std::max(confirmed_upto_, upto);
}

std::size_t KeyLender::lent_count() {
    std::lock_guard lock(mutex_);
    return lent_.size();
}

void KeyLender::give_back_now() {
    std::unique_lock lock(mutex_);
    while (!lent_.empty()) {
        const auto due = last_tap_ + settle_pause_locked();
        if (Clock::now() >= due) {
            give_back_locked();
            return;
        }
        // Typing may go on meanwhile (another session): the time is read again after the wait.
        lock.unlock();
        std::this_thread::sleep_until(due);
        lock.lock();
    }
}

KeyLender::Clock::duration KeyLender::settle_pause_locked() const {
    // Every key confirmed read: nothing left for the receiver to translate.
    if (std::ranges::none_of(lent_, [&](const Lent& l) { return l.last_tap > confirmed_upto_; }))
        return Clock::duration::zero();
    const auto pause = settle_pause_base + settle_pause_per_tap * taps_;
    return std::min<Clock::duration>(pause, settle_pause_max);
}

void KeyLender::forget_locked() {
    lent_.clear();
    spares_.clear();
    spares_found_ = false;
    taps_ = 0;
}

void KeyLender::give_back_locked() {
    // A connection of our own to the server they were lent on; when it has gone, so have they.
    if (auto connection = Connection::open(display_name_)) {
        Display* display = connection->get();
        std::vector<KeyChange> empty;
        for (const auto& l : lent_) {
            // A keycode someone has since given a key of their own stays theirs.
            if (shows(display, l.code, l.plain, l.shifted)) empty.push_back(KeyChange{l.code, {NoSymbol, NoSymbol}});
        }
        change_keys(display, empty);
        forget_own_borrowed(display);
        (void)connection->sync();
    }
    forget_locked();
    woken_.notify_all();  // the reaper has nothing left to wait for
}

void KeyLender::start_reaper_locked() {
    if (reaper_running_) return;
    // A reaper that has finished has left the lock for good: joining it cannot wait on us.
    if (reaper_.joinable()) reaper_.join();
    try {
        reaper_ = std::jthread([this](std::stop_token stop) { reap(stop); });
        reaper_running_ = true;
    } catch (const std::system_error&) {
        // No thread to spare: what is lent goes back with the backend, or with the next instance.
    }
}

void KeyLender::reap(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    while (!stop.stop_requested() && !lent_.empty()) {
        const auto due = last_tap_ + idle_grace;
        if (Clock::now() >= due) {
            give_back_locked();
            break;
        }
        woken_.wait_until(lock, stop, due, [this] { return lent_.empty(); });
    }
    reaper_running_ = false;
}

}  // namespace velto::platform::x11
