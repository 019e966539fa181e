// Typing under headless sway right after another virtual-keyboard client has typed: a seat whose only
// keyboards are virtual loses its keyboard when that client's goes and gets it back with ours, and
// the window has to ask for its keyboard anew. Our line must arrive exactly each time it is reported
// done, whether the other keyboard is gone or still there.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

#include "base/text.hpp"
#include "desktop/executor.hpp"
#include "gtk_probe.hpp"
#include "platform/linux/gio/linux_launch_platform.hpp"
#include "platform/linux/wayland/backend.hpp"
#include "platform/linux/wayland/connection.hpp"
#include "platform/linux/wayland/input.hpp"
#include "test_env.hpp"
#include "wayland_desktop.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

// Latin, ideographs and symbols: most of it needs keycodes lent by our own keymap.
const std::string line = "Hello 世界, typing 你好 ✓ mixed 测试 € and «more» words 结束 done!";

// Rounds enough to catch a fault that lost one line in ten after a keyboard had gone; fewer where
// the other keyboard stays and the seat never loses its keyboard.
constexpr int rounds_after_gone = 27;
constexpr int rounds_beside = 6;

// Another client's virtual keyboard, kept while our line is typed or gone before it.
struct OtherKeyboard {
    std::optional<platform::wayland::Connection> connection;
    std::optional<platform::wayland::Input> input;
};

class VirtualKeyboardHandover : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sway.ready()) << sway.problem();
        probe.emplace(VELTO_GTK_PROBE, sway.child_env());
        ASSERT_TRUE(probe->wait_ready()) << probe->log() << sway.log();
    }

    // wtype types the word with its own keymap and ends, taking its keyboard with it. It decodes its
    // argument through the C library's locale and refuses a non-ASCII word in the C locale of a
    // session without LANG, so it gets a UTF-8 one of its own.
    void wtype_types(const std::string& word) {
        auto env = sway.child_env();
        env.push_back("LC_ALL=C.UTF-8");
        auto wtype = ChildProcess::spawn({"wtype", word}, env);
        ASSERT_EQ(wtype.wait_for(10s), 0) << "wtype (Debian package wtype) could not type";
    }

    // A keyboard of another connection types the word with different lent keycodes and stays.
    void stays_and_types(OtherKeyboard& other, const std::string& word) {
        auto connection = platform::wayland::Connection::open();
        ASSERT_TRUE(connection) << connection.error();
        other.connection.emplace(std::move(*connection));
        auto input = platform::wayland::Input::open(*other.connection);
        ASSERT_TRUE(input) << input.error();
        other.input.emplace(std::move(*input));
        auto typed = other.input->type_text(text::decode(word), {});
        ASSERT_TRUE(typed) << typed.error();
    }

    // Each round: the other keyboard types, then ours types a Return (taking whatever the other left
    // in the entry), the line and a Return, reported done; the entry must then hold exactly the line.
    void our_line_arrives_after(int rounds, const std::function<void(OtherKeyboard&, int)>& other_types) {
        for (int round = 0; round < rounds; ++round) {
            OtherKeyboard other;
            other_types(other, round);
            if (HasFatalFailure()) return;
            auto typed = desktop::execute(desktop::TypeText{"\n" + line + "\n"}, {backend, launcher});
            ASSERT_TRUE(typed) << "round " << round << ": " << typed.error();
            ASSERT_EQ(std::get<std::string>(*typed), "已输入文字");
            ASSERT_TRUE(probe->next("activate ", 5s, 1ms)) << "round " << round << ": our first Return was lost\n"
                                                           << probe->typed();
            ASSERT_EQ(probe->next("activate ", 5s, 1ms), "activate " + line) << "round " << round;
        }
    }

    SwayDesktop sway;
    std::optional<GtkProbe> probe;
    platform::wayland::Backend backend;
    platform::LinuxLaunchPlatform launcher{platform::WindowSource::Wlroots};
};

}  // namespace

TEST_F(VirtualKeyboardHandover, OurLineArrivesWholeRightAfterAnotherClientsKeyboardHasGone) {
    our_line_arrives_after(rounds_after_gone,
                           [&](OtherKeyboard&, int round) { wtype_types("w" + std::to_string(round) + "ü"); });
}

TEST_F(VirtualKeyboardHandover, OurLineArrivesWholeWhileAnotherClientsKeyboardStays) {
    our_line_arrives_after(rounds_beside, [&](OtherKeyboard& other, int round) {
        stays_and_types(other, "o" + std::to_string(round) + " ü→ß ✓");
    });
}

TEST_F(VirtualKeyboardHandover, AKeymapReplacedHalfWayIsReportedNotDone) {
    // sway gives every keyboard, virtual ones too, the layout an input command names: from the
    // eleventh character on the keys are read with a German layout instead of ours.
    auto session = backend.open_session();
    int asked = 0;
    auto typed = session->type_text("abcdefghij世界yz", [&]() -> std::optional<std::string> {
        if (++asked == 11) sway.swaymsg("input type:keyboard xkb_layout de");
        return std::nullopt;
    });
    sway.swaymsg("input type:keyboard xkb_layout us");
    ASSERT_FALSE(typed) << probe->typed();
    EXPECT_EQ(typed.error(), "输入时 Wayland 合成器换掉了本程序的键盘布局，文字可能有误");
}
