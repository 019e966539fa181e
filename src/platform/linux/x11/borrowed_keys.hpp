#pragma once
// The keycodes an instance has borrowed for characters outside the layout, noted on the X server
// itself (a property of the root window), so that an instance that dies while typing (kill -9, a
// crash) does not leave them mapped for good: the next instance takes back what a dead one left,
// and the user's layout is as it was. Each entry names what the borrowing put on the keycode, and a
// keycode is taken back only while it carries exactly that: an entry that is stale, malformed or not
// ours never costs the user a key of their layout or one another program gave.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

struct _XDisplay;

namespace velto::platform::x11 {

// One borrowing as noted: the borrowing process, the keycode, and the keysyms put on its two levels.
// Numbers as stored, so that an entry out of range is seen as such rather than cut down to one.
struct BorrowedKey {
    std::int64_t pid = 0;
    std::uint64_t keycode = 0;
    unsigned long plain = 0, shifted = 0;
    bool operator==(const BorrowedKey&) const = default;
};

// What to do with a note: the keycodes to put back, and the entries to keep.
struct TakeBack {
    std::vector<std::uint8_t> keycodes;
    std::vector<BorrowedKey> kept;
};

// Whether a keycode carries exactly the two keysyms a borrowing put there, and nothing else.
using Carries = std::function<bool(std::uint8_t keycode, unsigned long plain, unsigned long shifted)>;

// Plans the taking back: entries of living processes (this one included) are kept; entries of ended
// processes are dropped, and their keycode put back if it still carries what they name and no living
// entry names it; malformed entries (no process, a keycode outside the display's range, no keysym)
// are dropped without touching anything. `alive` answers for a process id.
TakeBack plan_take_back(std::span<const BorrowedKey> noted, std::int64_t self, bool (*alive)(std::int64_t pid),
                        int min_keycode, int max_keycode, const Carries& carries);

// Notes a keycode this process gives a character (the keysyms on its two levels); sent before the
// mapping, so a kill between the two leaves an entry that names what the keycode does not carry yet:
// the keycode's earlier entry still names what it does.
void note_borrowed(_XDisplay* display, std::uint8_t keycode, unsigned long plain, unsigned long shifted);

// Drops this process's entries once it has put its keycodes back.
void forget_own_borrowed(_XDisplay* display);

// Puts back the keycodes that ended processes left borrowed and drops their entries (and malformed
// ones). How many keycodes were put back.
std::size_t take_back_left_by_dead(_XDisplay* display);

}  // namespace velto::platform::x11
