#pragma once
// The keycodes an instance has borrowed for characters outside the layout, noted on the X server
// itself (a property of the root window), so that an instance that dies while typing (kill -9, a
// crash) does not leave them mapped for good: the next instance takes back what a dead one left,
// and the user's layout is as it was.

#include <cstdint>
#include <span>
#include <vector>

struct _XDisplay;

namespace velto::platform::x11 {

// One borrowed keycode as noted: the borrowing process and the keycode.
struct BorrowedKey {
    std::int64_t pid = 0;
    std::uint8_t keycode = 0;
    bool operator==(const BorrowedKey&) const = default;
};

// The ledger's entries that no process holds any more: those of processes that have ended, this
// process excepted. `alive` answers for a process id.
std::vector<BorrowedKey> left_by_dead(std::span<const BorrowedKey> noted, std::int64_t self,
                                      bool (*alive)(std::int64_t pid));

// Notes a keycode this process borrows; sent before the mapping that borrows it, so a kill between the
// two leaves an entry for an empty keycode, never a borrowed keycode without an entry.
void note_borrowed(_XDisplay* display, std::uint8_t keycode);

// Drops this process's entries once it has put its keycodes back.
void forget_own_borrowed(_XDisplay* display);

// Puts back the keycodes that ended processes left borrowed (only while a keycode still holds one
// character on its first two levels, the shape a borrowing gives it) and drops their entries.
// How many keycodes were put back.
std::size_t take_back_left_by_dead(_XDisplay* display);

}  // namespace velto::platform::x11
