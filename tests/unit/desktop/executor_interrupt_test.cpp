// The executor under the user's pause: typing stops between characters, a wait stops within a
// poll, and an action does not start at all.
#include <gtest/gtest.h>

#include "desktop/executor.hpp"
#include "fake_desktop_backend.hpp"

using namespace velto;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

namespace {

constexpr std::string_view paused = "已在本机暂停远程操控";

struct Fixture {
    velto::testing::FakeDesktopBackend desktop;
    velto::testing::FakeLaunchPlatform launcher;
    std::vector<milliseconds> slept;
    int asked = 0;
    int stop_after = -1;  // the interrupt fires from this question on; -1: never

    desktop::Host host() {
        desktop::Host h{desktop, launcher};
        h.sleep = [this](milliseconds m) { slept.push_back(m); };
        h.interrupt = [this]() -> std::optional<std::string> {
            const int question = asked++;
            if (stop_after >= 0 && question >= stop_after) return std::string(paused);
            return std::nullopt;
        };
        return h;
    }
};

milliseconds total(const std::vector<milliseconds>& slices) {
    milliseconds sum{0};
    for (auto m : slices) sum += m;
    return sum;
}

}  // namespace

TEST(ExecutorInterrupt, TypingStopsBetweenCharactersWithTheUsersSentence) {
    Fixture f;
    f.stop_after = 1 + 3;  // the check before the action, then three characters go through
    auto result = desktop::execute(desktop::TypeText{"你好abc"}, f.host());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), paused);  // not "无法输入文字：…": the desktop did nothing wrong
    EXPECT_EQ(f.desktop.calls, (std::vector<std::string>{"open", "check_input", "type 你好a", "close"}));

    // A failure of the desktop itself keeps its prefix.
    Fixture broken;
    broken.desktop.fail_when = [](const std::string& call) -> std::optional<std::string> {
        if (call.starts_with("type")) return "键盘映射已满";
        return std::nullopt;
    };
    auto failed = desktop::execute(desktop::TypeText{"x"}, broken.host());
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), "无法输入文字：键盘映射已满");
}

TEST(ExecutorInterrupt, AWaitStopsWithinOnePollAndRunsWholeOtherwise) {
    Fixture f;
    f.stop_after = 1 + 4;  // before the action, then four slices
    auto result = desktop::execute(desktop::Wait{3000}, f.host());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), paused);
    EXPECT_EQ(total(f.slept), 4 * desktop::interrupt_poll);

    Fixture calm;
    auto done = desktop::execute(desktop::Wait{120}, calm.host());
    ASSERT_TRUE(done);
    EXPECT_EQ(total(calm.slept), 120ms);
    for (auto slice : calm.slept) EXPECT_LE(slice, desktop::interrupt_poll);

    // Without an interrupt a wait is one sleep, as before.
    Fixture plain;
    auto host = plain.host();
    host.interrupt = {};
    ASSERT_TRUE(desktop::execute(desktop::Wait{2000}, host));
    EXPECT_EQ(plain.slept, std::vector<milliseconds>{2000ms});
}

TEST(ExecutorInterrupt, NothingStartsOncePausedButTheConnectionCheckAnswers) {
    const desktop::Action actions[] = {
        desktop::MouseMove{1, 2},
        desktop::MouseClick{3, 4, 1, desktop::MouseButton::Left},
        desktop::TypeText{"a"},
        desktop::KeyStroke{"a", {"ctrl"}},
        desktop::Screenshot{},
        desktop::OpenUrl{"https://example.test"},
        desktop::OpenApp{"记事本"},
        desktop::Wait{10},
        desktop::MouseScroll{5, 6, 1, 0},
    };
    for (const auto& action : actions) {
        Fixture f;
        f.stop_after = 0;
        auto result = desktop::execute(action, f.host());
        ASSERT_FALSE(result) << action.index();
        EXPECT_EQ(result.error(), paused);
        EXPECT_TRUE(f.desktop.calls.empty()) << action.index();
        EXPECT_TRUE(f.launcher.started.empty());
    }
    Fixture f;
    f.stop_after = 0;
    EXPECT_TRUE(desktop::execute(desktop::CheckConnection{}, f.host()));
}
