// Keycodes borrowed for characters outside the layout by an instance that dies while typing are
// taken back by the next one, at start or at its next typing: the keymap is the one from before, and
// typing such characters keeps working. A living instance's borrowings and a keycode someone has
// since given a key of their own are left alone.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "base/text.hpp"
#include "platform/linux/x11/backend.hpp"
#include "platform/linux/x11/display.hpp"
#include "platform/linux/x11/input.hpp"
#include "test_env.hpp"
#include "x11_desktop.hpp"
#include "x11_keymap.hpp"
// Xlib last: its macros would rewrite names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace velto {
namespace {

// A child that borrows keycodes for the text and then, told through the pipe or at once, ends without
// putting them back, as a kill -9 mid-typing would leave them.
class BorrowingChild {
public:
    explicit BorrowingChild(std::u32string text, bool wait_to_die) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            auto connection = platform::x11::Connection::open();
            if (!connection) ::_exit(2);
            auto input = platform::x11::Input::open(*connection);
            if (!input) ::_exit(3);
            if (!input->type_text(text, {})) ::_exit(4);
            if (::write(ready[1], "x", 1) != 1) ::_exit(5);
            if (wait_to_die) ::pause();
            ::_exit(0);  // no destructor: the keycodes stay borrowed
        }
        ::close(ready[1]);
        char c = 0;
        typed_ = ::read(ready[0], &c, 1) == 1;
        ::close(ready[0]);
    }
    bool typed() const { return typed_; }
    void kill_now() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    ~BorrowingChild() { kill_now(); }

private:
    pid_t pid_ = -1;
    bool typed_ = false;
};

class BorrowedKeys : public ::testing::Test {
protected:
    testing::Xvfb xvfb_{800, 600};
};

TEST_F(BorrowedKeys, ADeadInstancesBorrowingsAreTakenBackAtStartAndTheKeymapIsAsBefore) {
    const auto before = testing::core_keymap_now();
    ASSERT_FALSE(before.empty());
    {
        BorrowingChild child(U"éüß你好世界✓", false);
        ASSERT_TRUE(child.typed());
    }
    ASSERT_NE(testing::core_keymap_now(), before) << "the dead child left its keycodes borrowed";

    platform::x11::Backend backend;
    EXPECT_EQ(backend.take_back_leftovers(), 8u);
    EXPECT_EQ(testing::core_keymap_now(), before);
    EXPECT_EQ(backend.take_back_leftovers(), 0u);
}

TEST_F(BorrowedKeys, TypingAfterACrashTakesThemBackAndStillWorks) {
    const auto before = testing::core_keymap_now();
    // Enough dead borrowings to fill every spare keycode of the server (19 under Xvfb; with no window
    // to confirm what it has read, no more than that can be typed at once).
    for (const auto* text : {U"ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒ", U"ĀĂĄĆĈĊČĎĐĒĔĖĘĚĜĞĠĢĤ"}) {
        BorrowingChild child(text, false);
        ASSERT_TRUE(child.typed());
    }
    ASSERT_NE(testing::core_keymap_now(), before);
    auto typed = testing::execute_here(desktop::TypeText{"你好ü"});
    ASSERT_TRUE(typed) << typed.error();
    EXPECT_EQ(testing::core_keymap_now(), before);
}

TEST_F(BorrowedKeys, ALivingInstancesBorrowingsAndAKeyGivenSinceAreLeftAlone) {
    const auto before = testing::core_keymap_now();
    BorrowingChild living(U"ñ", true);
    ASSERT_TRUE(living.typed());
    platform::x11::Backend backend;
    EXPECT_EQ(backend.take_back_leftovers(), 0u);
    EXPECT_NE(testing::core_keymap_now(), before);

    // Once it has died, its keycode is taken back, unless someone has given that keycode a key of their own.
    const auto borrowed = testing::core_keymap_now();
    std::size_t index = 0;
    while (index < before.size() && before[index] == borrowed[index]) ++index;
    ASSERT_LT(index, before.size());
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    int min = 0, max = 0, per = 0;
    XDisplayKeycodes(display, &min, &max);
    XFree(XGetKeyboardMapping(display, static_cast<KeyCode>(min), 1, &per));
    const auto code = static_cast<KeyCode>(min + static_cast<int>(index) / per);
    KeySym own[3] = {XK_F13, XK_F14, XK_F15};
    XChangeKeyboardMapping(display, code, 3, own, 1);
    XSync(display, False);
    living.kill_now();
    EXPECT_EQ(backend.take_back_leftovers(), 0u);
    int got = 0;
    KeySym* now = XGetKeyboardMapping(display, code, 1, &got);
    EXPECT_EQ(now[0], static_cast<KeySym>(XK_F13));
    XFree(now);
    XCloseDisplay(display);
}

// With no window that can confirm what it has read (here: none has the focus), a text needing more
// distinct characters off the layout than there are spare keycodes is refused before any key is sent,
// with a sentence, rather than reported done while a slow window may read it wrong; one that fits is typed.
TEST_F(BorrowedKeys, WithoutAWindowToConfirmATextNeedingMoreKeycodesThanThereAreIsRefusedUntyped) {
    const auto before = testing::core_keymap_now();
    std::u32string many;
    for (char32_t c = 0x4E00; c < 0x4E00 + 40; ++c) many += c;
    auto refused = testing::execute_here(desktop::TypeText{text::encode(many)});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().find("当前窗口不回应输入确认"), std::string::npos) << refused.error();
    EXPECT_EQ(testing::core_keymap_now(), before);
    auto fits = testing::execute_here(desktop::TypeText{text::encode(many.substr(0, 10))});
    EXPECT_TRUE(fits) << fits.error();
    EXPECT_EQ(testing::core_keymap_now(), before);
}

// A process id that no process has any more.
std::int64_t dead_pid() {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

std::vector<unsigned long> read_numbers(Display* display, const char* name) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> numbers;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), 0, 1 << 16, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        const auto* n = reinterpret_cast<const unsigned long*>(data);
        numbers.assign(n, n + count);
    }
    if (data != nullptr) XFree(data);
    return numbers;
}

void write_numbers(Display* display, const char* name, const std::vector<unsigned long>& numbers) {
    XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, name, False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(numbers.data()),
                    static_cast<int>(numbers.size()));
    XSync(display, False);
}

// Notes that are stale, malformed or not ours, in the earlier form (process id and keycode) and in
// the present one (process id, keycode, and the keysyms put there): none of them costs the user a key,
// neither one of the layout nor one the user gave a character of their own. Entries that no living
// process holds are dropped from the present note; a living process's entry stays.
TEST_F(BorrowedKeys, NotesThatAreStaleMalformedOrNotOursTouchNoKeyOfTheUser) {
    constexpr const char* earlier = "_VELTO_HAND_BORROWED_KEYCODES";
    constexpr const char* present = "_VELTO_HAND_BORROWED_KEYS";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // The user gives a spare keycode a character of their own: ä and Ä.
    constexpr unsigned long user_code = 250;
    KeySym own[2] = {XK_adiaeresis, XK_Adiaeresis};
    XChangeKeyboardMapping(display, user_code, 2, own, 1);
    XSync(display, False);
    const auto before = testing::core_keymap_now();

    const unsigned long dead = static_cast<unsigned long>(dead_pid());
    std::mt19937 random(33);
    std::vector<unsigned long> garbage_pairs, garbage_quads;
    for (int i = 0; i < 32; ++i) {
        garbage_pairs.insert(garbage_pairs.end(), {random() % 70000, 8 + random() % 248});
        garbage_quads.insert(garbage_quads.end(), {random() % 70000, 8 + random() % 248, random(), random()});
    }
    // Every keycode of the layout's letters, digits and editing keys, each named by a dead process.
    std::vector<unsigned long> every_key_pairs;
    for (unsigned long code = 8; code < 256; ++code) every_key_pairs.insert(every_key_pairs.end(), {dead, code});
    struct Case {
        const char* what;
        const char* note;
        std::vector<unsigned long> numbers;
    };
    const std::vector<Case> cases = {
        {"a dead process naming the layout's a", earlier, {dead, 38}},
        {"process 0 naming the layout's a", earlier, {0, 38}},
        {"keycode 294, the a's keycode past 256", earlier, {dead, 294}},
        {"a dead process naming the user's ä key", earlier, {dead, user_code}},
        {"32 entries of garbage", earlier, garbage_pairs},
        {"a dead process naming every keycode", earlier, every_key_pairs},
        {"a dead process naming what the a's keycode does not carry", present, {dead, 38, XK_b, XK_B}},
        {"process 0 naming exactly the layout's a", present, {0, 38, XK_a, XK_A}},
        {"process -1 naming exactly the layout's a", present, {0xFFFFFFFFul, 38, XK_a, XK_A}},
        {"keycode 294 naming exactly the layout's a", present, {dead, 294, XK_a, XK_A}},
        {"keycode 0 and keycode 3", present, {dead, 0, XK_a, XK_A, dead, 3, XK_a, XK_A}},
        {"a dead process naming the user's ä key with another character",
         present,
         {dead, user_code, XK_odiaeresis, XK_Odiaeresis}},
        {"a dead process naming exactly BackSpace and Return",
         present,
         {dead, 22, XK_BackSpace, XK_BackSpace, dead, 36, XK_Return, XK_Return}},
        {"32 entries of garbage", present, garbage_quads},
        {"an entry cut short", present, {dead, 38, XK_a}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.note) + ": " + c.what);
        write_numbers(display, c.note, c.numbers);
        EXPECT_EQ(platform::x11::Backend().take_back_leftovers(), 0u);
        EXPECT_EQ(testing::core_keymap_now(), before);
        // Typing still works, and puts its keycodes back.
        auto typed = testing::execute_here(desktop::TypeText{"你好ü"});
        EXPECT_TRUE(typed) << typed.error();
        EXPECT_EQ(testing::core_keymap_now(), before);
        XDeleteProperty(display, DefaultRootWindow(display), XInternAtom(display, c.note, False));
        XSync(display, False);
    }

    // Of a present note, what no living process holds is dropped; a living process's entry stays, and so
    // does its keycode, even when it carries exactly what the entry names.
    const unsigned long living = 1;
    XChangeKeyboardMapping(display, user_code - 1, 2, own, 1);
    XSync(display, False);
    write_numbers(display, present,
                  {dead, 38, XK_b, XK_B, living, user_code - 1, XK_adiaeresis, XK_Adiaeresis, 0, 38, XK_a, XK_A});
    const auto with_living = testing::core_keymap_now();
    platform::x11::Backend backend;
    EXPECT_EQ(backend.take_back_leftovers(), 0u);
    EXPECT_EQ(testing::core_keymap_now(), with_living);
    EXPECT_EQ(read_numbers(display, present),
              (std::vector<unsigned long>{living, user_code - 1, XK_adiaeresis, XK_Adiaeresis}));
    XCloseDisplay(display);
}

}  // namespace
}  // namespace velto
