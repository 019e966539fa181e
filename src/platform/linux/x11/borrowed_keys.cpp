#include "platform/linux/x11/borrowed_keys.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

// Xlib last: its macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velto::platform::x11 {

namespace {

// Entries of four numbers: process id, keycode, plain and shifted keysym. (An earlier note of two
// numbers per entry, under another name, named no keysyms: it cannot tell our keycodes from the
// user's and is left alone.)
constexpr const char* note_name = "_VELTO_HAND_BORROWED_KEYS";
constexpr unsigned long entry_size = 4;

Atom note_atom(Display* display) {
    return XInternAtom(display, note_name, False);
}

std::vector<BorrowedKey> read_note(Display* display) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<BorrowedKey> noted;
    if (XGetWindowProperty(display, DefaultRootWindow(display), note_atom(display), 0, 1L << 16, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) != Success)
        return noted;
    if (data != nullptr && type == XA_CARDINAL && format == 32) {
        // Xlib widens format 32 to long; the server's numbers are 32 bits.
        const auto* numbers = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i + entry_size <= count; i += entry_size)
            noted.push_back(BorrowedKey{static_cast<std::int64_t>(numbers[i] & 0xFFFFFFFFu),
                                        numbers[i + 1] & 0xFFFFFFFFu, numbers[i + 2] & 0xFFFFFFFFu,
                                        numbers[i + 3] & 0xFFFFFFFFu});
    }
    if (data != nullptr) XFree(data);
    return noted;
}

std::vector<unsigned long> numbers_of(std::span<const BorrowedKey> noted) {
    std::vector<unsigned long> numbers;
    for (const auto& key : noted)
        numbers.insert(numbers.end(), {static_cast<unsigned long>(key.pid), static_cast<unsigned long>(key.keycode),
                                       key.plain, key.shifted});
    return numbers;
}

void write_note(Display* display, std::span<const BorrowedKey> noted) {
    const Window root = DefaultRootWindow(display);
    if (noted.empty()) {
        XDeleteProperty(display, root, note_atom(display));
        return;
    }
    const auto numbers = numbers_of(noted);
    XChangeProperty(display, root, note_atom(display), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(numbers.data()), static_cast<int>(numbers.size()));
}

bool process_alive(std::int64_t pid) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// Whether the keycode carries exactly the two keysyms on its first two levels and nothing of its own
// beyond them (the server repeats group 1 in the further columns, or leaves them empty).
bool carries_exactly(Display* display, std::uint8_t code, unsigned long plain, unsigned long shifted) {
    int per_code = 0;
    KeySym* syms = XGetKeyboardMapping(display, code, 1, &per_code);
    if (syms == nullptr) return false;
    bool same = per_code >= 2 && syms[0] == plain && syms[1] == shifted;
    for (int i = 2; same && i < per_code; ++i) same = syms[i] == NoSymbol || syms[i] == syms[i % 2];
    XFree(syms);
    return same;
}

// Keys no borrowing ever carries (they are on every layout): line editing and control keys, modifiers.
bool never_lent(unsigned long keysym) {
    return keysym == NoSymbol || (keysym >= 0xFF08 && keysym <= 0xFF1B) || (keysym >= 0xFFE1 && keysym <= 0xFFEE) ||
           (keysym >= 0xFE01 && keysym <= 0xFE0F) || keysym == 0xFFFF;
}

bool well_formed(const BorrowedKey& key, int min_keycode, int max_keycode) {
    return key.pid > 0 && key.pid <= std::numeric_limits<std::int32_t>::max() &&
           key.keycode >= static_cast<std::uint64_t>(std::max(min_keycode, 8)) &&
           key.keycode <= static_cast<std::uint64_t>(std::min(max_keycode, 255)) && !never_lent(key.plain) &&
           !never_lent(key.shifted);
}

}  // namespace

TakeBack plan_take_back(std::span<const BorrowedKey> noted, std::int64_t self, bool (*alive)(std::int64_t pid),
                        int min_keycode, int max_keycode, const Carries& carries) {
    TakeBack plan;
    std::vector<BorrowedKey> dead;
    for (const auto& key : noted) {
        if (!well_formed(key, min_keycode, max_keycode)) continue;
        if (key.pid == self || alive(key.pid))
            plan.kept.push_back(key);
        else
            dead.push_back(key);
    }
    for (const auto& key : dead) {
        const auto code = static_cast<std::uint8_t>(key.keycode);
        if (std::ranges::find(plan.keycodes, code) != plan.keycodes.end()) continue;
        // A living instance holds it now (it was given back and borrowed again).
        if (std::ranges::any_of(plan.kept, [&](const BorrowedKey& k) { return k.keycode == key.keycode; })) continue;
        if (carries(code, key.plain, key.shifted)) plan.keycodes.push_back(code);
    }
    return plan;
}

void note_borrowed(Display* display, std::uint8_t keycode, unsigned long plain, unsigned long shifted) {
    const BorrowedKey entry{::getpid(), keycode, plain, shifted};
    const auto numbers = numbers_of(std::span(&entry, 1));
    XChangeProperty(display, DefaultRootWindow(display), note_atom(display), XA_CARDINAL, 32, PropModeAppend,
                    reinterpret_cast<const unsigned char*>(numbers.data()), static_cast<int>(numbers.size()));
}

void forget_own_borrowed(Display* display) {
    auto noted = read_note(display);
    const std::int64_t self = ::getpid();
    if (std::erase_if(noted, [&](const auto& k) { return k.pid == self; }) == 0) return;
    write_note(display, noted);
}

std::size_t take_back_left_by_dead(Display* display) {
    int min_keycode = 0, max_keycode = 0;
    XDisplayKeycodes(display, &min_keycode, &max_keycode);
    const auto carries = [display](std::uint8_t code, unsigned long plain, unsigned long shifted) {
        return carries_exactly(display, code, plain, shifted);
    };
    const auto plan = [&](const std::vector<BorrowedKey>& noted) {
        return plan_take_back(noted, ::getpid(), process_alive, min_keycode, max_keycode, carries);
    };
    // Most of the time there is nothing to take back or drop: one read, no grab.
    if (const auto noted = read_note(display); plan(noted).kept.size() == noted.size()) return 0;
    // No other client may change the note or the keymap between our reading and writing them.
    XGrabServer(display);
    const auto noted = read_note(display);
    const auto todo = plan(noted);
    for (const auto code : todo.keycodes) {
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display, code, 2, none, 1);
    }
    if (todo.kept.size() != noted.size()) write_note(display, todo.kept);
    XUngrabServer(display);
    XSync(display, False);
    return todo.keycodes.size();
}

}  // namespace velto::platform::x11
