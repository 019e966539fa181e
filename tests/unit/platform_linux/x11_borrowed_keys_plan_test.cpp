// Which keycodes a note of borrowed keycodes lets an instance take back: only those an ended process
// of ours put there and that still carry exactly what it noted.

#include <gtest/gtest.h>

#include <map>

#include "platform/linux/x11/borrowed_keys.hpp"

namespace velto::platform::x11 {
namespace {

constexpr std::int64_t self = 100, living = 200, dead = 300;
bool alive(std::int64_t pid) {
    return pid == self || pid == living;
}

TEST(BorrowedKeysPlan, TakesBackOnlyWhatAnEndedProcessPutThereAndIsStillThere) {
    // What the keymap carries now: keycode 200 holds é/É (an ended process's), 38 the layout's a/A,
    // 201 what the user gave it since (ß), 202 a living process's ñ/Ñ.
    const std::map<std::uint8_t, std::pair<unsigned long, unsigned long>> keymap = {
        {200, {0xe9, 0xc9}}, {38, {0x61, 0x41}}, {201, {0xdf, 0xdf}}, {202, {0xf1, 0xd1}}};
    const Carries carries = [&](std::uint8_t code, unsigned long plain, unsigned long shifted) {
        auto it = keymap.find(code);
        return it != keymap.end() && it->second == std::pair{plain, shifted};
    };
    struct Case {
        const char* what;
        std::vector<BorrowedKey> noted;
        std::vector<std::uint8_t> taken;
        std::size_t kept;
    };
    const std::vector<Case> cases = {
        {"an ended process's keycode as it left it", {{dead, 200, 0xe9, 0xc9}}, {200}, 0},
        {"one it gave another character before it ended", {{dead, 200, 0xf6, 0xd6}, {dead, 200, 0xe9, 0xc9}}, {200}, 0},
        {"a key the user gave the keycode since", {{dead, 201, 0xe9, 0xc9}}, {}, 0},
        {"the layout's a, named with other keysyms", {{dead, 38, 0x62, 0x42}}, {}, 0},
        {"process 0", {{0, 38, 0x61, 0x41}}, {}, 0},
        {"a process id past 32 bits' signed range", {{0xFFFFFFFFll, 38, 0x61, 0x41}}, {}, 0},
        {"keycode 294 (38 past 256)", {{dead, 294, 0x61, 0x41}}, {}, 0},
        {"keycode 3", {{dead, 3, 0x61, 0x41}}, {}, 0},
        {"BackSpace named exactly", {{dead, 22, 0xff08, 0xff08}}, {}, 0},
        {"no keysym", {{dead, 200, 0, 0}}, {}, 0},
        {"a living process's keycode", {{living, 202, 0xf1, 0xd1}}, {}, 1},
        {"this process's own", {{self, 202, 0xf1, 0xd1}}, {}, 1},
        {"an ended process's keycode a living one holds now",
         {{dead, 202, 0xf1, 0xd1}, {living, 202, 0xf1, 0xd1}},
         {},
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto plan = plan_take_back(c.noted, self, alive, 8, 255, carries);
        EXPECT_EQ(plan.keycodes, c.taken);
        EXPECT_EQ(plan.kept.size(), c.kept);
    }
}

}  // namespace
}  // namespace velto::platform::x11
