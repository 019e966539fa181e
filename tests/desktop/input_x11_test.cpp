// Pointer and keyboard input under a private Xvfb, watched from a separate X connection.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "desktop/executor.hpp"
#include "test_env.hpp"
#include "x11_desktop.hpp"
// Xlib last: its macros would rewrite names in the headers above.
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include "input_x11_observer.hpp"

namespace velto::desktop {
namespace {

using testing::execute_here;
using testing::ScopedEnv;
using testing::X11Observer;
using testing::Xvfb;

std::string message_of(const Sentence<ExecResult>& result) {
    if (!result) return "error: " + result.error();
    auto* text = std::get_if<std::string>(&*result);
    return text ? *text : "screenshot";
}

// (pressed?, keysym at level 0) for every key event.
std::vector<std::pair<bool, KeySym>> key_events(const std::vector<XEvent>& events) {
    std::vector<std::pair<bool, KeySym>> out;
    for (XEvent e : events)
        if (e.type == KeyPress || e.type == KeyRelease) out.emplace_back(e.type == KeyPress, XLookupKeysym(&e.xkey, 0));
    return out;
}

std::vector<XButtonEvent> presses(const std::vector<XEvent>& events) {
    std::vector<XButtonEvent> out;
    for (const XEvent& e : events)
        if (e.type == ButtonPress) out.push_back(e.xbutton);
    return out;
}

class Input : public ::testing::Test {
protected:
    Xvfb xvfb_{1600, 900};
    X11Observer observer_;

    // A window that has the keyboard focus and records key events.
    void focus_key_window() {
        Window w = observer_.window(0, 0, 200, 200, 0x202020, KeyPressMask | KeyReleaseMask);
        XSetInputFocus(observer_.display(), w, RevertToParent, CurrentTime);
        XSync(observer_.display(), False);
    }
};

TEST_F(Input, MoveLandsOnTheExactRootCoordinates) {
    for (auto [x, y] : std::vector<std::pair<int, int>>{{1234, 567}, {0, 0}, {1599, 899}, {1, 898}}) {
        EXPECT_EQ(message_of(execute_here(MouseMove{x, y})), "已移动鼠标");
        EXPECT_EQ(observer_.pointer(), std::pair(x, y));
    }
}

TEST_F(Input, ClicksArriveWithTheirButtonCountAndPause) {
    observer_.window(300, 300, 200, 200, 0x808080, ButtonPressMask | ButtonReleaseMask);
    struct Case {
        MouseButton button;
        std::uint32_t clicks;
        unsigned x_button;
    };
    for (const auto& c : std::vector<Case>{
             {MouseButton::Right, 1, Button3}, {MouseButton::Left, 2, Button1}, {MouseButton::Middle, 1, Button2}}) {
        SCOPED_TRACE(c.x_button);
        EXPECT_EQ(message_of(execute_here(MouseClick{350, 360, c.clicks, c.button})), "已点击");
        auto got = presses(observer_.events());
        ASSERT_EQ(got.size(), c.clicks);
        for (const auto& press : got) {
            EXPECT_EQ(press.button, c.x_button);
            EXPECT_EQ(std::pair(press.x, press.y), std::pair(50, 60));
        }
        if (c.clicks == 2) {
            EXPECT_GE(got[1].time - got[0].time, 60u);
        }
    }
}

TEST_F(Input, AScrollTurnsTheWheelOverThePointOneNotchAtATime) {
    observer_.window(300, 300, 200, 200, 0x808080, ButtonPressMask | ButtonReleaseMask);
    struct Case {
        std::int32_t down, right;
        std::vector<unsigned> buttons;  // pressed, in order
    };
    for (const auto& c : std::vector<Case>{
             {3, 0, {5, 5, 5}},
             {-2, 0, {4, 4}},
             {0, 1, {7}},
             {0, -1, {6}},
             {1, -2, {5, 6, 6}},
         }) {
        SCOPED_TRACE(::testing::PrintToString(c.buttons));
        EXPECT_EQ(message_of(execute_here(MouseScroll{350, 360, c.down, c.right})), "已滚动");
        auto events = observer_.events();
        std::vector<unsigned> buttons;
        for (const auto& press : presses(events)) {
            buttons.push_back(press.button);
            EXPECT_EQ(std::pair(press.x, press.y), std::pair(50, 60));
        }
        EXPECT_EQ(buttons, c.buttons);
        // Every notch is a whole click: nothing is left down.
        EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const XEvent& e) { return e.type == ButtonRelease; }),
                  static_cast<std::ptrdiff_t>(c.buttons.size()));
    }
}

TEST_F(Input, ModifiersGoDownInOrderAndUpInReverse) {
    focus_key_window();
    ASSERT_TRUE(execute_here(KeyStroke{"a", {"meta", "shift"}}));
    std::vector<std::pair<bool, KeySym>> expected = {{true, XK_Super_L}, {true, XK_Shift_L},  {true, XK_a},
                                                     {false, XK_a},      {false, XK_Shift_L}, {false, XK_Super_L}};
    EXPECT_EQ(key_events(observer_.events()), expected);
    EXPECT_EQ(observer_.keys_down(), std::vector<int>{});
}

TEST_F(Input, CapsLockAddsNoShiftToACombination) {
    focus_key_window();
    XkbLockModifiers(observer_.display(), XkbUseCoreKbd, LockMask, LockMask);
    XSync(observer_.display(), False);
    ASSERT_TRUE(execute_here(KeyStroke{"a", {"ctrl"}}));
    std::vector<std::pair<bool, KeySym>> expected = {
        {true, XK_Control_L}, {true, XK_a}, {false, XK_a}, {false, XK_Control_L}};
    EXPECT_EQ(key_events(observer_.events()), expected);
    XkbLockModifiers(observer_.display(), XkbUseCoreKbd, LockMask, 0);
    XSync(observer_.display(), False);
}

TEST_F(Input, NamedKeysAndShiftedCharacters) {
    focus_key_window();
    struct Case {
        std::string key;
        KeySym keysym;
    };
    for (const auto& c : std::vector<Case>{{"enter", XK_Return},
                                           {"esc", XK_Escape},
                                           {"pagedown", XK_Page_Down},
                                           {"f11", XK_F11},
                                           {"/", XK_slash},
                                           {"delete", XK_Delete}}) {
        ASSERT_TRUE(execute_here(KeyStroke{c.key, {}})) << c.key;
        std::vector<std::pair<bool, KeySym>> expected = {{true, c.keysym}, {false, c.keysym}};
        EXPECT_EQ(key_events(observer_.events()), expected) << c.key;
    }
}

TEST_F(Input, AFailingKeyPressLeavesNothingPressed) {
    focus_key_window();
    auto result = execute_here(KeyStroke{"notakey", {"ctrl", "shift"}});
    EXPECT_EQ(result.error(), "不支持该按键（notakey）");
    std::vector<std::pair<bool, KeySym>> expected = {
        {true, XK_Control_L}, {true, XK_Shift_L}, {false, XK_Shift_L}, {false, XK_Control_L}};
    EXPECT_EQ(key_events(observer_.events()), expected);
    EXPECT_EQ(observer_.keys_down(), std::vector<int>{});
}

TEST_F(Input, ClosingTheConnectionReleasesHeldKeys) {
    const int control = XKeysymToKeycode(observer_.display(), XK_Control_L);
    const int alt = XKeysymToKeycode(observer_.display(), XK_Alt_L);
    {
        auto session = platform::x11::Backend().open_session();
        ASSERT_TRUE(session->check_input());
        ASSERT_TRUE(session->press_key(XK_Control_L));
        ASSERT_TRUE(session->press_key(XK_Alt_L));
        EXPECT_EQ(observer_.keys_down(), (std::vector<int>{control, alt}));
    }
    EXPECT_EQ(observer_.keys_down(), std::vector<int>{});
}

TEST_F(Input, ExecutorAnswersForEachInputAction) {
    focus_key_window();
    struct Case {
        Action action;
        std::string answer;
        std::size_t key_events;
    };
    for (const auto& c : std::vector<Case>{
             {CheckConnection{}, "连接正常", 0},
             {MouseMove{5, 5}, "已移动鼠标", 0},
             {MouseClick{5, 5, 1, MouseButton::Left}, "已点击", 0},
             {KeyStroke{"x", {"ctrl"}}, "已按键", 4},
             {TypeText{""}, "已输入文字", 0},
             {TypeText{"ok"}, "已输入文字", 4},
         }) {
        EXPECT_EQ(message_of(execute_here(c.action)), c.answer);
        EXPECT_EQ(key_events(observer_.events(std::chrono::milliseconds(150))).size(), c.key_events) << c.answer;
    }
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(message_of(execute_here(Wait{0})), "已等待");
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1));
}

TEST_F(Input, WaylandSessionWithAWorkingXDisplayIsAllowed) {
    ScopedEnv wayland("WAYLAND_DISPLAY", "wayland-0"), session("XDG_SESSION_TYPE", "wayland");
    EXPECT_EQ(message_of(execute_here(MouseMove{42, 43})), "已移动鼠标");
    EXPECT_EQ(observer_.pointer(), std::pair(42, 43));
}

TEST_F(Input, WithoutAnXDisplayNothingIsSent) {
    observer_.window(0, 0, 1600, 900, 0x000000, ButtonPressMask | KeyPressMask);
    XWarpPointer(observer_.display(), None, observer_.root(), 0, 0, 0, 0, 10, 10);
    XSync(observer_.display(), False);
    ScopedEnv no_display("DISPLAY", std::nullopt);
    struct Case {
        std::optional<std::string> wayland_display, session_type;
        std::string starts_with;
    };
    for (const auto& c : std::vector<Case>{
             {std::nullopt, std::nullopt, "无法操控键盘鼠标：无法连接到 X 显示"},
             {"wayland-0", std::nullopt, "Velto 只能在 X11 会话中操控键盘鼠标和截取屏幕"},
             {std::nullopt, "wayland", "Velto 只能在 X11 会话中操控键盘鼠标和截取屏幕"},
         }) {
        ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland_display), session("XDG_SESSION_TYPE", c.session_type);
        for (const Action& action :
             std::vector<Action>{MouseMove{500, 500}, MouseClick{500, 500, 2, MouseButton::Left},
                                 MouseScroll{500, 500, 2, 0}, KeyStroke{"a", {}}, TypeText{"abc"}}) {
            auto result = execute_here(action);
            ASSERT_FALSE(result);
            EXPECT_TRUE(result.error().starts_with(c.starts_with)) << result.error();
        }
    }
    // Actions that send no input do not need the display.
    EXPECT_EQ(message_of(execute_here(CheckConnection{})), "连接正常");
    EXPECT_EQ(message_of(execute_here(Wait{0})), "已等待");
    EXPECT_EQ(observer_.pointer(), std::pair(10, 10));
    EXPECT_EQ(observer_.events(std::chrono::milliseconds(100)).size(), 0u);
}

}  // namespace
}  // namespace velto::desktop
