// The guard that stops loops of the client's own loads and repeated browser launches.
#include <gtest/gtest.h>

#include "frontend/navigation_guard.hpp"

using namespace velto::frontend;
using namespace std::chrono_literals;

namespace {
const auto t0 = NavigationGuard::Clock::time_point{} + 1h;
const std::string app = "https://hub.test/app";
}  // namespace

TEST(NavigationGuard, TheSameAddressLoadedAgainAndAgainIsStoppedUntilReset) {
    NavigationGuard guard;
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(guard.may_reload(app, t0 + i * 100ms)) << i;
    EXPECT_FALSE(guard.stopped());
    EXPECT_FALSE(guard.may_reload(app, t0 + 300ms));
    EXPECT_TRUE(guard.stopped());
    // Once stopped, nothing the client loads by itself goes ahead, whatever the address.
    EXPECT_FALSE(guard.may_reload("https://hub.test/login", t0 + 400ms));
    guard.reset();
    EXPECT_TRUE(guard.may_reload(app, t0 + 500ms));
}

TEST(NavigationGuard, LoadsSpreadOutOrOfOtherAddressesAreNoLoop) {
    NavigationGuard spread;
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(spread.may_reload(app, t0 + i * 4s)) << i;
    NavigationGuard mixed;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(mixed.may_reload(app, t0 + i * 10ms));
        EXPECT_TRUE(mixed.may_reload("https://hub.test/login", t0 + i * 10ms));
    }
}

TEST(NavigationGuard, TheBrowserOpensOnceForAnAddressWithinTheWindow) {
    NavigationGuard guard;
    const std::string away = "https://elsewhere.test/";
    EXPECT_FALSE(guard.last_external());
    EXPECT_TRUE(guard.may_open_external(away, t0));
    EXPECT_FALSE(guard.may_open_external(away, t0 + 1s));
    EXPECT_TRUE(guard.may_open_external("https://docs.test/", t0 + 1s));
    EXPECT_EQ(guard.last_external(), "https://docs.test/");
    EXPECT_TRUE(guard.may_open_external(away, t0 + 11s));
    guard.reset();  // the reset is about loads; the browser's memory stays
    EXPECT_FALSE(guard.may_open_external(away, t0 + 12s));
}

TEST(NavigationGuard, TheNoticeSaysWhereThePageWasSent) {
    EXPECT_EQ(loop_notice(app, std::string("https://elsewhere.test/")),
              "打开 https://hub.test/app 时页面反复跳转（被转到 https://elsewhere.test/），已停止重复跳转。"
              "请确认 Hub 地址是否正确，然后重新打开窗口。");
    EXPECT_EQ(loop_notice(app, std::nullopt),
              "打开 https://hub.test/app 时页面反复跳转，已停止重复跳转。请确认 Hub 地址是否正确，然后重新打开窗口。");
}
