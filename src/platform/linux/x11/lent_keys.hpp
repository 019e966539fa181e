#pragma once
// Spare keycodes lent to characters outside the layout, process-wide. A receiver translates a key when
// it reads it, with the keymap as it is then, so a keycode given another character (or put back)
// before the receiver has read its key arrives as that other character. A keycode typed with is
// therefore given another character only once the receiver has confirmed it has read every key sent
// (receipts), or, when the receiver cannot be asked, never within one typing and only after a pause
// between typings. Lent keycodes stay mapped after the typing that borrowed them: the next typing
// reuses them as they are, and they are given back once no key has been typed for idle_grace (by a
// thread that lives only while something is lent), or when the last backend goes. Each lending is
// noted on the server (borrowed_keys), so a process that dies with keycodes lent leaves them for the
// next instance to take back.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "platform/linux/x11/receipts.hpp"

struct _XDisplay;

namespace velto::platform::x11 {

// Without a key typed for this long, what is lent goes back.
inline constexpr auto idle_grace = std::chrono::seconds(3);

// A keycode and the level (0 plain, 1 with Shift) that gives the character.
struct LentKey {
    std::uint8_t code = 0;
    int level = 0;
};

class KeyLender {
public:
    using Clock = std::chrono::steady_clock;

    // The one lender of the process.
    static KeyLender& shared();

    KeyLender() = default;
    ~KeyLender();
    KeyLender(const KeyLender&) = delete;
    KeyLender& operator=(const KeyLender&) = delete;

    // The first two keysyms of a keycode in the keymap an input has just read.
    using KeysymsOf = std::function<std::pair<unsigned long, unsigned long>(std::uint8_t code)>;

    // For an input opening on `display`: the keycodes lent there, which it must not take for keys of
    // the layout. Lendings its keymap no longer shows (another server, a keycode taken back or given
    // another key since) are forgotten.
    std::vector<std::uint8_t> lent_on(_XDisplay* display, const KeysymsOf& keysyms_of);

    using FindSpares = std::function<std::vector<std::uint8_t>()>;
    // Asks the receiver to confirm it has read every key sent so far.
    using Confirm = std::function<Sentence<Receipt>()>;

    // The keycode that types `keysym`: one already lent to it, else a spare one mapped to it (its two
    // cases on the two levels). `find_spares` lists the empty keycodes when the lender has none yet.
    // A keycode whose keys the receiver has not confirmed is given another character only after
    // `confirm` has had them confirmed; when the receiver cannot be asked, after the reuse pause.
    // Fails when the receiver does not confirm.
    // `upcoming` are the keysyms off the layout the text types next: those without a keycode yet are
    // given theirs in the same change, so that the receiver re-reads its keymap once for them all.
    Sentence<LentKey> lend(_XDisplay* display, unsigned long keysym, std::span<const unsigned long> upcoming,
                           const FindSpares& find_spares, const Confirm& confirm);

    // How many keycodes there are to lend on `display` (lent or not).
    std::size_t pool_size(_XDisplay* display, const FindSpares& find_spares);
    // Whether the keysym has a keycode lent to it now.
    bool has_lent(unsigned long keysym);

    // A key was typed (`code`: the keycode, when it is a lent one).
    void tapped(std::optional<std::uint8_t> code);
    // Keys typed on lent keycodes that the receiver has not confirmed yet; `confirmed` records the
    // confirmation of everything up to a count this gave.
    std::uint64_t lent_taps();
    bool unconfirmed();
    void confirmed(std::uint64_t upto);

    // Gives back what is lent once the receiver has had the time the last keys need (for a backend
    // that goes, or a process that ends).
    void give_back_now();

    // How many keycodes are lent now (for tests and benches).
    std::size_t lent_count();

private:
    struct Lent {
        std::uint8_t code = 0;
        unsigned long plain = 0, shifted = 0;
        Clock::time_point last_use;
        std::uint64_t last_tap = 0;  // which of the lent taps typed it last (0: never)
    };

    void forget_locked();
    void give_back_locked();
    void start_reaper_locked();
    void reap(std::stop_token stop);
    Clock::duration settle_pause_locked() const;

    std::mutex mutex_;
    std::condition_variable_any woken_;
    std::string display_name_;          // the server the keycodes are lent on
    std::vector<std::uint8_t> spares_;  // empty keycodes to lend, found at the first lending
    bool spares_found_ = false;
    std::vector<Lent> lent_;
    std::size_t taps_ = 0;              // keys typed since the first lending
    std::uint64_t lent_taps_ = 0;       // keys typed on lent keycodes, ever
    std::uint64_t confirmed_upto_ = 0;  // of those, how many the receiver has confirmed
    Clock::time_point last_tap_;
    bool reaper_running_ = false;
    std::jthread reaper_;
};

}  // namespace velto::platform::x11
