#include "platform/linux/x11/borrowed_keys.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

// Xlib last: its macros must not reach the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velto::platform::x11 {

namespace {

constexpr const char* ledger_name = "_VELTO_HAND_BORROWED_KEYCODES";

Atom ledger_atom(Display* display) {
    return XInternAtom(display, ledger_name, False);
}

// The ledger as stored: pairs of 32-bit numbers, process id then keycode.
std::vector<BorrowedKey> read_ledger(Display* display) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<BorrowedKey> noted;
    if (XGetWindowProperty(display, DefaultRootWindow(display), ledger_atom(display), 0, 1L << 16, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) != Success)
        return noted;
    if (data != nullptr && type == XA_CARDINAL && format == 32) {
        const auto* numbers = reinterpret_cast<const unsigned long*>(data);  // Xlib widens format 32 to long
        for (unsigned long i = 0; i + 1 < count; i += 2)
            noted.push_back(
                BorrowedKey{static_cast<std::int64_t>(numbers[i]), static_cast<std::uint8_t>(numbers[i + 1])});
    }
    if (data != nullptr) XFree(data);
    return noted;
}

void write_ledger(Display* display, std::span<const BorrowedKey> noted) {
    const Window root = DefaultRootWindow(display);
    if (noted.empty()) {
        XDeleteProperty(display, root, ledger_atom(display));
        return;
    }
    std::vector<unsigned long> numbers;
    for (const auto& key : noted) {
        numbers.push_back(static_cast<unsigned long>(key.pid));
        numbers.push_back(key.keycode);
    }
    XChangeProperty(display, root, ledger_atom(display), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(numbers.data()), static_cast<int>(numbers.size()));
}

bool process_alive(std::int64_t pid) {
    if (pid <= 0) return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

// Whether the keycode holds what a borrowing leaves: one character (or its two cases) on levels 0 and 1,
// repeated or nothing in the further columns (the server mirrors group 1 there). A keycode someone has
// since given a key of their own is left alone.
bool looks_borrowed(Display* display, KeyCode code) {
    int per_code = 0;
    KeySym* syms = XGetKeyboardMapping(display, code, 1, &per_code);
    if (syms == nullptr) return false;
    bool shaped = per_code >= 2 && syms[0] != NoSymbol && syms[1] != NoSymbol;
    if (shaped && syms[0] != syms[1]) {
        // The two cases of one letter, as XConvertCase gave them from either one (İ's lower case is i).
        KeySym lower = 0, upper = 0, lower_of_upper = 0, upper_of_upper = 0;
        XConvertCase(syms[0], &lower, &upper);
        XConvertCase(syms[1], &lower_of_upper, &upper_of_upper);
        shaped = (lower == syms[0] && upper == syms[1]) || (lower_of_upper == syms[0] && upper_of_upper == syms[1]);
    }
    for (int i = 2; shaped && i < per_code; ++i) shaped = syms[i] == NoSymbol || syms[i] == syms[i % 2];
    XFree(syms);
    return shaped;
}

}  // namespace

std::vector<BorrowedKey> left_by_dead(std::span<const BorrowedKey> noted, std::int64_t self,
                                      bool (*alive)(std::int64_t pid)) {
    std::vector<BorrowedKey> dead;
    for (const auto& key : noted)
        if (key.pid != self && !alive(key.pid)) dead.push_back(key);
    return dead;
}

void note_borrowed(Display* display, std::uint8_t keycode) {
    const unsigned long entry[2] = {static_cast<unsigned long>(::getpid()), keycode};
    XChangeProperty(display, DefaultRootWindow(display), ledger_atom(display), XA_CARDINAL, 32, PropModeAppend,
                    reinterpret_cast<const unsigned char*>(entry), 2);
}

void forget_own_borrowed(Display* display) {
    auto noted = read_ledger(display);
    const std::int64_t self = ::getpid();
    const auto kept_end = std::remove_if(noted.begin(), noted.end(), [&](const auto& k) { return k.pid == self; });
    if (kept_end == noted.end()) return;
    noted.erase(kept_end, noted.end());
    write_ledger(display, noted);
}

std::size_t take_back_left_by_dead(Display* display) {
    // Most of the time there is nothing to take back: one read, no grab.
    if (left_by_dead(read_ledger(display), ::getpid(), process_alive).empty()) return 0;
    // No other client may change the ledger between our reading and writing it.
    XGrabServer(display);
    auto noted = read_ledger(display);
    const auto dead = left_by_dead(noted, ::getpid(), process_alive);
    std::size_t put_back = 0;
    std::vector<KeyCode> done;
    for (const auto& key : dead) {
        const KeyCode code = key.keycode;
        if (std::find(done.begin(), done.end(), code) != done.end()) continue;
        done.push_back(code);
        if (!looks_borrowed(display, code)) continue;
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(display, code, 2, none, 1);
        ++put_back;
    }
    if (!dead.empty()) {
        std::erase_if(noted, [&](const auto& k) { return std::find(dead.begin(), dead.end(), k) != dead.end(); });
        write_ledger(display, noted);
    }
    XUngrabServer(display);
    XSync(display, False);
    return put_back;
}

}  // namespace velto::platform::x11
