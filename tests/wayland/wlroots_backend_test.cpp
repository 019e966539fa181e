// The wlroots backend under one headless sway with two outputs and the GTK probe full screen on the
// second: what arrives in a native Wayland window, what screen copy reads beside grim, the window
// list, and that nothing stays pressed when a session ends half-way.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "base/text.hpp"
#include "desktop/executor.hpp"
#include "desktop/screen.hpp"
#include "gtk_probe.hpp"
#include "imaging/image.hpp"
#include "launch/app_launch.hpp"
#include "platform/linux/gio/linux_launch_platform.hpp"
#include "platform/linux/session_kind.hpp"
#include "platform/linux/wayland/backend.hpp"
#include "platform/linux/wayland/connection.hpp"
#include "platform/linux/wayland/input.hpp"
#include "test_env.hpp"
#include "wayland_desktop.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

const std::vector<OutputSpec> layout = {{1280, 720, 0, 0}, {1024, 768, 1280, 0}};

// One compositor and one probe for the whole program.
struct Shared {
    SwayDesktop sway{layout};
    std::unique_ptr<GtkProbe> probe;
    PlacedOutput second;
};
Shared* shared = nullptr;

class WlrootsBackend : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shared = new Shared;
        if (!shared->sway.ready()) return;
        for (const auto& o : shared->sway.outputs())
            if (o.name == "HEADLESS-2") shared->second = o;
        shared->sway.focus_output("HEADLESS-2");
        shared->probe = std::make_unique<GtkProbe>(VELTO_GTK_PROBE, shared->sway.child_env());
    }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(shared->sway.ready()) << shared->sway.problem();
        // Shown once for the whole program: a probe that never came up fails every test at once.
        static bool shown = probe().wait_ready();
        ASSERT_TRUE(shown) << probe().log() << shared->sway.log();
        probe().clear();
    }

    GtkProbe& probe() { return *shared->probe; }
    const PlacedOutput& second() { return shared->second; }

    platform::wayland::Backend backend;
    platform::LinuxLaunchPlatform launcher{platform::WindowSource::Wlroots};

    Sentence<desktop::ExecResult> execute(const desktop::Action& action) {
        return desktop::execute(action, {backend, launcher});
    }

    bool typed_becomes(const std::string& text, std::chrono::milliseconds limit = 5s) {
        return eventually([&] { return probe().typed() == text; }, limit);
    }
};

}  // namespace

TEST_F(WlrootsBackend, TheSessionIsSeenAsWlroots) {
    auto facts = platform::probe_session();
    EXPECT_EQ(platform::decide_session(facts), platform::SessionKind::Wlroots);
}

TEST_F(WlrootsBackend, MonitorsAreTheOutputsInTheLayoutWithTheOneAtTheOriginFirst) {
    auto session = backend.open_session();
    auto monitors = session->monitors();
    ASSERT_TRUE(monitors) << monitors.error();
    std::vector<desktop::Monitor> expected;
    for (const auto& o : shared->sway.outputs())
        expected.push_back({o.name, o.x, o.y, static_cast<std::uint32_t>(o.width), static_cast<std::uint32_t>(o.height),
                            o.x == 0 && o.y == 0});
    std::stable_partition(expected.begin(), expected.end(), [](const auto& m) { return m.primary; });
    EXPECT_EQ(*monitors, expected);
    EXPECT_EQ(monitors->at(1).name, "HEADLESS-2");
}

TEST_F(WlrootsBackend, UnicodeTextAndALineWithReturnArriveExactly) {
    auto typed = execute(desktop::TypeText{"Hi 你好 ✓\nsecond line, 2nd ü\n"});
    ASSERT_TRUE(typed) << typed.error();
    EXPECT_EQ(std::get<std::string>(*typed), "已输入文字");
    EXPECT_TRUE(typed_becomes("Hi 你好 ✓\nsecond line, 2nd ü\n")) << probe().typed();
}

TEST_F(WlrootsBackend, MoreDistinctCharactersThanSpareKeycodesArriveInOrder) {
    // 300 different ideographs: the spare keycodes are lent again several times within one text.
    std::u32string text = U"start ";
    for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c) text += c;
    text += U"。end";
    auto session = backend.open_session();
    auto typed = session->type_text(text::encode(text), {});
    ASSERT_TRUE(typed) << typed.error();
    EXPECT_TRUE(typed_becomes(text::encode(text), 10s)) << probe().typed();
}

TEST_F(WlrootsBackend, LinesTypedInSessionsOpenedBackToBackLoseNoWord) {
    // Each session makes a new keyboard and lends keycodes to the line's ideographs: the Latin words
    // before them once went missing when a keymap overtook them.
    const std::string line = "Hello 世界, this is a typing run 你好 ✓ with mixed text 测试 € and more words 结束 done";
    // Whatever earlier tests left in the entry goes with a Return of its own.
    ASSERT_TRUE(backend.open_session()->tap_key(desktop::keys::enter));
    ASSERT_TRUE(probe().next("activate ", 5s, 1ms));
    for (int i = 0; i < 8; ++i) {
        auto session = backend.open_session();
        auto typed = session->type_text(line, {});
        if (typed) typed = session->tap_key(desktop::keys::enter);
        ASSERT_TRUE(typed) << typed.error();
        EXPECT_EQ(probe().next("activate ", 5s, 1ms), "activate " + line) << "line " << i;
    }
}

TEST_F(WlrootsBackend, AnInterruptStopsTypingBetweenCharacters) {
    auto session = backend.open_session();
    int asked = 0;
    auto typed = session->type_text("abcdef", [&]() -> std::optional<std::string> {
        if (++asked == 4) return "有人接管了键盘";
        return std::nullopt;
    });
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error(), "有人接管了键盘");
    EXPECT_TRUE(typed_becomes("abc")) << probe().typed();
}

TEST_F(WlrootsBackend, AClickOnTheSecondOutputLandsOnThatPixel) {
    const int dx = 123, dy = 457;
    auto clicked = execute(desktop::MouseClick{second().x + dx, second().y + dy, 1, desktop::MouseButton::Left});
    ASSERT_TRUE(clicked) << clicked.error();
    EXPECT_EQ(std::get<std::string>(*clicked), "已点击");
    ASSERT_TRUE(probe().wait_event("release 1")) << events_text(probe().events());
    auto events = probe().events();
    auto presses = std::count_if(events.begin(), events.end(), [](const auto& e) { return e.starts_with("press"); });
    EXPECT_EQ(presses, 1);
    EXPECT_NE(std::find(events.begin(), events.end(), "press 1 123 457"), events.end()) << events_text(events);
    EXPECT_NE(std::find(events.begin(), events.end(), "release 1 123 457"), events.end()) << events_text(events);
}

TEST_F(WlrootsBackend, DoubleAndRightClicksArriveAsAsked) {
    auto doubled = execute(desktop::MouseClick{second().x + 10, second().y + 20, 2, desktop::MouseButton::Left});
    ASSERT_TRUE(doubled) << doubled.error();
    auto right = execute(desktop::MouseClick{second().x + 30, second().y + 40, 1, desktop::MouseButton::Right});
    ASSERT_TRUE(right) << right.error();
    ASSERT_TRUE(probe().wait_event("release 3 30 40")) << events_text(probe().events());
    auto events = probe().events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "press 1 10 20"), 2) << events_text(events);
    EXPECT_EQ(std::count(events.begin(), events.end(), "press 3 30 40"), 1) << events_text(events);
}

TEST_F(WlrootsBackend, APointBeyondTheLayoutIsRefusedBeforeAnythingMoves) {
    // Right of everything and below the second output: the desktop would hold it at the corner and
    // click there; the click is refused with a sentence instead.
    const int x = second().x + second().width + 500, y = second().y + second().height + 500;
    auto clicked = execute(desktop::MouseClick{x, y, 1, desktop::MouseButton::Left});
    ASSERT_FALSE(clicked);
    EXPECT_EQ(clicked.error(),
              "无法移动鼠标：坐标 (" + std::to_string(x) + ", " + std::to_string(y) + ") 不在任何显示器上");
    std::string corner = "press 1 " + std::to_string(second().width - 1) + " " + std::to_string(second().height - 1);
    EXPECT_FALSE(probe().wait_event(corner, std::chrono::milliseconds(500))) << events_text(probe().events());
}

TEST_F(WlrootsBackend, AScrollArrives) {
    auto connection = platform::wayland::Connection::open();
    ASSERT_TRUE(connection) << connection.error();
    auto input = platform::wayland::Input::open(*connection);
    ASSERT_TRUE(input) << input.error();
    auto monitors = backend.open_session()->monitors();
    ASSERT_TRUE(monitors);
    ASSERT_TRUE(input->move_pointer({second().x + 200, second().y + 200}, *monitors));
    auto scrolled = input->scroll(3, 0);
    ASSERT_TRUE(scrolled) << scrolled.error();
    EXPECT_TRUE(probe().wait_event("scroll down") || probe().wait_event("scroll smooth 0.000000 "))
        << events_text(probe().events());
}

TEST_F(WlrootsBackend, KeysAndButtonsHeldWhenTheSessionEndsAreReleased) {
    {
        auto connection = platform::wayland::Connection::open();
        ASSERT_TRUE(connection) << connection.error();
        auto input = platform::wayland::Input::open(*connection);
        ASSERT_TRUE(input) << input.error();
        auto monitors = backend.open_session()->monitors();
        ASSERT_TRUE(monitors);
        ASSERT_TRUE(input->move_pointer({second().x + 50, second().y + 60}, *monitors));
        ASSERT_TRUE(input->press_key(desktop::keys::control_l));
        ASSERT_TRUE(input->press_key(desktop::keys::shift_l));
        ASSERT_TRUE(input->press_button(desktop::MouseButton::Left));
        ASSERT_TRUE(probe().wait_event("press 1 50 60")) << events_text(probe().events());
        // The session ends here, between press and release.
    }
    ASSERT_TRUE(probe().wait_event("release 1 50 60")) << events_text(probe().events());
    EXPECT_TRUE(probe().wait_event("key-release Control_L")) << events_text(probe().events());
    EXPECT_TRUE(probe().wait_event("key-release Shift_L")) << events_text(probe().events());
    // A plain letter afterwards arrives as text: no modifier is held any more.
    ASSERT_TRUE(execute(desktop::TypeText{"q"}));
    EXPECT_TRUE(typed_becomes("q")) << events_text(probe().events());
}

TEST_F(WlrootsBackend, AKeyCombinationThatFailsHalfWayLeavesNoModifierPressed) {
    // The main key fails after both modifiers are down.
    auto failed = execute(desktop::KeyStroke{"no-such-key", {"ctrl", "shift"}});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "不支持该按键（no-such-key）");
    EXPECT_TRUE(probe().wait_event("key-release Shift_L")) << events_text(probe().events());
    EXPECT_TRUE(probe().wait_event("key-release Control_L")) << events_text(probe().events());
    ASSERT_TRUE(execute(desktop::TypeText{"z"}));
    EXPECT_TRUE(typed_becomes("z")) << events_text(probe().events());
}

TEST_F(WlrootsBackend, ACombinationReachesTheWindowWithItsModifiers) {
    auto pressed = execute(desktop::KeyStroke{"a", {"ctrl"}});
    ASSERT_TRUE(pressed) << pressed.error();
    EXPECT_EQ(std::get<std::string>(*pressed), "已按键");
    // Control is mask 4 in GDK.
    EXPECT_TRUE(probe().wait_event("key-press a 4")) << events_text(probe().events());
    EXPECT_EQ(probe().typed(), "");
}

TEST_F(WlrootsBackend, ScreenshotsOfBothMonitorsMatchGrim) {
    auto session = backend.open_session();
    for (std::uint32_t screen : {0u, 1u}) {
        auto capture = desktop::capture_display(*session, screen);
        ASSERT_TRUE(capture) << capture.error();
        auto monitors = session->monitors();
        ASSERT_TRUE(monitors);
        const auto& monitor = monitors->at(screen);
        EXPECT_EQ(capture->origin_x, monitor.x);
        EXPECT_EQ(capture->origin_y, monitor.y);

        TempDir dir;
        auto reference_file = dir.path() / "grim.png";
        run_command("grim -o " + monitor.name + " " + reference_file.string() + " 2>&1");
        auto bytes = read_file(reference_file);
        auto reference =
            imaging::decode_png(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        ASSERT_TRUE(reference) << "grim gave no image of " << monitor.name;
        ASSERT_EQ(capture->image.width, reference->width);
        ASSERT_EQ(capture->image.height, reference->height);
        int worst = 0;
        for (std::size_t i = 0; i < reference->rgba.size(); ++i)
            if (i % 4 != 3) worst = std::max(worst, std::abs(int(capture->image.rgba[i]) - int(reference->rgba[i])));
        EXPECT_LE(worst, 2) << monitor.name;
    }
    // The probe's gradient is on the second output: the two pictures differ.
    auto first = desktop::capture_display(*session, 0u), second_shot = desktop::capture_display(*session, 1u);
    ASSERT_TRUE(first && second_shot);
    EXPECT_NE(first->image.rgba[4 * 200], second_shot->image.rgba[4 * 200]);
}

TEST_F(WlrootsBackend, TheProbeIsListedByTitleAndAppIdAndCanBeBroughtForward) {
    auto windows = launcher.list_windows();
    auto probe_window =
        std::find_if(windows.begin(), windows.end(), [](const auto& w) { return w.title == "Velto probe"; });
    ASSERT_NE(probe_window, windows.end());
    EXPECT_EQ(probe_window->app_name, "velto-probe");
    EXPECT_TRUE(launcher.activate_window(*probe_window));

    auto opened = app_launch::open_app_with(launcher, "velto-probe");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, "「velto-probe」已在运行，已切到现有窗口");
}

TEST_F(WlrootsBackend, AnInstalledApplicationOnlyPartlyNamedLikeTheProbeDoesNotAnswerForIt) {
    // The Hand's own package installs an application named Velto: "velto-probe" contains that name,
    // yet the running probe is what was asked for.
    TempDir data;
    std::filesystem::create_directories(data.path() / "applications");
    write_file(data.path() / "applications" / "velto-hand.desktop",
               "[Desktop Entry]\nType=Application\nName=Velto\nExec=true\nStartupWMClass=Velto-hand\n");
    ScopedEnv data_home("XDG_DATA_HOME", data.path().string());
    auto installed = launcher.installed_entries();
    ASSERT_TRUE(std::ranges::any_of(installed, [](const auto& e) { return e.name == "Velto"; }));

    auto opened = app_launch::open_app_with(launcher, "velto-probe");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, "「velto-probe」已在运行，已切到现有窗口");
}

TEST_F(WlrootsBackend, ThePointerPositionIsNotSeenAndSaysSo) {
    auto session = backend.open_session();
    EXPECT_FALSE(session->sees_pointer());
    auto where = session->pointer_position();
    ASSERT_FALSE(where);
    EXPECT_EQ(where.error(), "Wayland 桌面不让应用读取指针的位置");
}
