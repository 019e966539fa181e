// A scroll on the recording desktop: the input check, the pointer put on the point, then the wheel;
// each failure says which of them went wrong and stops what follows.
#include <gtest/gtest.h>

#include "desktop/executor.hpp"
#include "fake_desktop_backend.hpp"

using namespace velto;

namespace {

struct Case {
    const char* fails;  // the call that fails, by its start; nullptr: none
    std::string reason;
    Sentence<std::string> expected;
    std::vector<std::string> calls;
};

}  // namespace

TEST(ExecutorScroll, PutsThePointerOnThePointThenTurnsTheWheel) {
    const desktop::MouseScroll scroll{40, 50, 3, 0};
    for (const auto& c : std::vector<Case>{
             {nullptr,
              "",
              std::string("已滚动"),
              {"open", "check_input", "monitors", "move 40 50", "scroll 3 0", "close"}},
             {"check_input",
              "请在系统设置中允许 Velto 控制电脑",
              std::unexpected(std::string("请在系统设置中允许 Velto 控制电脑")),
              {"open", "check_input", "close"}},
             {"move",
              "坐标不在任何显示器上",
              std::unexpected(std::string("无法移动鼠标：坐标不在任何显示器上")),
              {"open", "check_input", "monitors", "move 40 50", "close"}},
             {"scroll",
              "虚拟指针已断开",
              std::unexpected(std::string("无法滚动：虚拟指针已断开")),
              {"open", "check_input", "monitors", "move 40 50", "scroll 3 0", "close"}},
         }) {
        SCOPED_TRACE(c.fails != nullptr ? c.fails : "none");
        velto::testing::FakeDesktopBackend desktop;
        velto::testing::FakeLaunchPlatform launcher;
        desktop.fail_when = [&c](const std::string& call) -> std::optional<std::string> {
            if (c.fails != nullptr && call.starts_with(c.fails)) return c.reason;
            return std::nullopt;
        };
        auto result = desktop::execute(scroll, desktop::Host{desktop, launcher});
        if (c.expected) {
            ASSERT_TRUE(result) << result.error();
            EXPECT_EQ(std::get<std::string>(*result), *c.expected);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), c.expected.error());
        }
        EXPECT_EQ(desktop.calls, c.calls);
    }

    // Both directions at once, the signs as given.
    velto::testing::FakeDesktopBackend desktop;
    velto::testing::FakeLaunchPlatform launcher;
    ASSERT_TRUE(desktop::execute(desktop::MouseScroll{5, 7, -2, 4}, desktop::Host{desktop, launcher}));
    EXPECT_EQ(desktop.actions(), (std::vector<std::string>{"check_input", "monitors", "move 5 7", "scroll -2 4"}));
}
