// Keycodes borrowed for characters outside the layout by an instance that dies while typing are
// taken back by the next one, at start or at its next typing: the keymap is the one from before, and
// typing such characters keeps working. A living instance's borrowings and a keycode someone has
// since given a key of their own are left alone.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/x11/backend.hpp"
#include "platform/linux/x11/display.hpp"
#include "platform/linux/x11/input.hpp"
#include "test_env.hpp"
#include "x11_desktop.hpp"
#include "x11_keymap.hpp"
// Xlib last: its macros would rewrite names in the headers above.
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

}  // namespace
}  // namespace velto
