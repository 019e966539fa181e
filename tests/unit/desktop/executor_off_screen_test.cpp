// Points off every monitor: the pointer actions refuse them with a sentence before anything moves,
// on one monitor and across two placed side by side; points on a monitor still act there.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "desktop/executor.hpp"
#include "fake_desktop_backend.hpp"

using namespace velto;

namespace {

std::vector<std::string> only_input(const std::vector<std::string>& calls) {
    std::vector<std::string> kept;
    for (const auto& call : calls)
        if (call.starts_with("move") || call.starts_with("click") || call.starts_with("scroll")) kept.push_back(call);
    return kept;
}

}  // namespace

TEST(ExecutorOffScreen, RefusesAPointOffEveryMonitorBeforeAnythingMoves) {
    struct Case {
        desktop::Point point;
        bool on_screen;
    };
    // Two monitors: 1920x1080 at the origin and 1280x1024 to its right; nothing below the right one.
    const std::vector<desktop::Monitor> monitors{{"A", 0, 0, 1920, 1080, true}, {"B", 1920, 0, 1280, 1024, false}};
    const std::vector<Case>
        cases{
            {{40000, 10}, false},  {{-5000, -5000}, false}, {{-1, 0}, false},     {{0, 0}, true},
            {{1919, 1079}, true},  {{1920, 0}, true},       {{3199, 1023}, true}, {{3200, 0}, false},
            {{2000, 1050}, false},  // below the smaller monitor, beside the larger one
            {{0, 1080}, false},
        };
    for (const auto& [point, on_screen] : cases) {
        const std::vector<desktop::Action> actions{desktop::MouseMove{point.x, point.y},
                                                   desktop::MouseClick{point.x, point.y, 1, desktop::MouseButton::Left},
                                                   desktop::MouseScroll{point.x, point.y, 3, 0}};
        for (const auto& action : actions) {
            SCOPED_TRACE(::testing::Message() << "(" << point.x << ", " << point.y << ") action " << action.index());
            velto::testing::FakeDesktopBackend desktop;
            velto::testing::FakeLaunchPlatform launcher;
            desktop.monitor_list = monitors;
            auto result = desktop::execute(action, desktop::Host{desktop, launcher});
            if (on_screen) {
                ASSERT_TRUE(result) << result.error();
                EXPECT_EQ(only_input(desktop.calls).front(), fmt::format("move {} {}", point.x, point.y));
                continue;
            }
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), fmt::format("无法移动鼠标：坐标 ({}, {}) 不在任何显示器上", point.x, point.y));
            EXPECT_TRUE(only_input(desktop.calls).empty());
        }
    }
}

// A desktop that cannot list its monitors judges the point itself, as before.
TEST(ExecutorOffScreen, MonitorsThatCannotBeReadLeaveThePointToTheDesktop) {
    velto::testing::FakeDesktopBackend desktop;
    velto::testing::FakeLaunchPlatform launcher;
    desktop.fail_when = [](const std::string& call) -> std::optional<std::string> {
        if (call == "monitors") return "无法读取显示器";
        return std::nullopt;
    };
    ASSERT_TRUE(desktop::execute(desktop::MouseMove{40000, 10}, desktop::Host{desktop, launcher}));
    EXPECT_EQ(only_input(desktop.calls), std::vector<std::string>{"move 40000 10"});
}
