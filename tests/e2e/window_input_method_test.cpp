// Chinese typed through a real input method framework (fcitx5 with its pinyin engine, as Chinese
// desktops have) arrives in the Hub's page: through GTK's fcitx module, and through XIM (for which
// the window's view draws composited). Skipped where fcitx5 is not installed.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>

#include "client_on_x11.hpp"

using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

// The first group's input methods: the keyboard, then pinyin (Ctrl+Space switches to it).
constexpr const char* profile = R"([Groups/0]
Name=Default
Default Layout=us
DefaultIM=pinyin

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=pinyin
Layout=

[GroupOrder]
0=Default
)";

class WindowInputMethod : public ClientOnX11, public ::testing::WithParamInterface<const char*> {
protected:
    WindowInputMethod() : ClientOnX11(1280, 800) {}
    ScopedEnv no_accessibility{"NO_AT_BRIDGE", "1"};
};

}  // namespace

TEST_P(WindowInputMethod, PinyinTypedInTheSignInPageArrivesAsChinese) {
    if (!std::filesystem::exists("/usr/bin/fcitx5")) GTEST_SKIP() << "fcitx5 is not installed";
    write_file(home.root() / "config" / "fcitx5" / "profile", profile);
    ChildProcess fcitx = ChildProcess::spawn({"fcitx5", "--disable=notificationitem"}, {}, home.root() / "fcitx5.out");
    ASSERT_TRUE(eventually(
        [] {
            return run_command(
                       "dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                       "org.freedesktop.DBus.NameHasOwner string:org.fcitx.Fcitx5 2>/dev/null")
                       .find("boolean true") != std::string::npos;
        },
        30s, 200ms))
        << read_file(home.root() / "fcitx5.out");

    start_client({}, {"LANG=zh_CN.UTF-8", "LC_MESSAGES=zh_CN.UTF-8", std::string("GTK_IM_MODULE=") + GetParam(),
                      "XMODIFIERS=@im=fcitx"});
    ASSERT_TRUE(wait_request("GET", "/login", 1, 30s)) << client_output(0);
    std::string typed;
    // The page's first field, pinyin switched on, "nihao" and the first candidate; then the field's
    // text copied out of the page.
    EXPECT_TRUE(eventually(
        [&] {
            click_in_window(40, 300);
            run_command("xdotool key Tab ctrl+a BackSpace ctrl+space");
            run_command("xdotool type --delay 60 nihao");
            run_command("xdotool key space");
            run_command("xdotool key ctrl+space ctrl+a ctrl+c");
            typed = clipboard_text();
            return typed == "你好";
        },
        60s, 1s))
        << "typed: " << typed << "\n"
        << client_output(0);
    fcitx.terminate();
}

INSTANTIATE_TEST_SUITE_P(Modules, WindowInputMethod, ::testing::Values("fcitx", "xim"));
