// The GNOME backend on two monitors side by side: the compositor's order and primary flag, pointer
// coordinates mapped onto the right monitor's stream, and each monitor captured on its own.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/screen.hpp"
#include "mutter_probe_suite.hpp"
#include "platform/linux/gnome/backend.hpp"

namespace velto {
namespace {

using testing::GtkProbe;
using testing::HeadlessMutter;
using testing::MutterProbeSetup;
using testing::MutterProbeSuite;

class GnomeTwoMonitors : public MutterProbeSuite<GnomeTwoMonitors> {
public:
    static MutterProbeSetup setup() {
        // The probe fills the second monitor.
        return {.monitors = {"1280x800", "1024x768"}, .probe = {.monitor = 1}, .ready_line = "ready 1024 768"};
    }
};

TEST_F(GnomeTwoMonitors, MonitorsInOrderWithTheirPlaces) {
    auto session = platform::gnome::Backend().open_session();
    auto monitors = session->monitors();
    ASSERT_TRUE(monitors) << monitors.error();
    const std::vector<desktop::Monitor> expected{{"Meta-0", 0, 0, 1280, 800, true},
                                                 {"Meta-1", 1280, 0, 1024, 768, false}};
    EXPECT_EQ(*monitors, expected);
}

TEST_F(GnomeTwoMonitors, ClicksLandOnTheSecondMonitor) {
    auto session = platform::gnome::Backend().open_session();
    for (desktop::Point at : {desktop::Point{1280 + 100, 600}, {2303, 767}, {1280 + 512, 384}}) {
        ASSERT_TRUE(session->move_pointer(at));
        ASSERT_TRUE(session->click(desktop::MouseButton::Left, 1));
        EXPECT_EQ(probe_->next("press "), fmt::format("press 1 {} {}", at.x - 1280, at.y));
    }
    EXPECT_FALSE(session->move_pointer({2000, 790})) << "below the shorter monitor is on neither";
}

TEST_F(GnomeTwoMonitors, EachMonitorIsCapturedOnItsOwn) {
    auto session = platform::gnome::Backend().open_session();
    auto second = desktop::capture_display(*session, 1);
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->origin_x, 1280);
    EXPECT_EQ(second->origin_y, 0);
    ASSERT_EQ(second->image.width, 1024u);
    ASSERT_EQ(second->image.height, 768u);
    const auto at = [&](std::uint32_t x, std::uint32_t y) {
        const std::uint8_t* p = &second->image.rgba[(static_cast<std::size_t>(y) * 1024 + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const auto near = [](std::array<int, 3> got, std::array<int, 3> want) {
        for (int i = 0; i < 3; ++i)
            if (std::abs(got[i] - want[i]) > 3) return false;
        return true;
    };
    EXPECT_TRUE(near(at(800, 100), {200, 30, 60}));
    EXPECT_TRUE(near(at(100, 700), {30, 60, 220}));
    EXPECT_TRUE(near(at(1000, 700), {20, 180, 90}));

    // No index: the primary monitor, which the probe does not cover.
    auto primary = desktop::capture_display(*session, std::nullopt);
    ASSERT_TRUE(primary) << primary.error();
    EXPECT_EQ(primary->image.width, 1280u);
    EXPECT_EQ(primary->image.height, 800u);
    const std::uint8_t* p = &primary->image.rgba[(400 * 1280 + 640) * 4];
    EXPECT_FALSE(near({p[0], p[1], p[2]}, {20, 180, 90}));
}

TEST_F(GnomeTwoMonitors, TypingReachesTheFocusedWindow) {
    auto session = platform::gnome::Backend().open_session();
    ASSERT_TRUE(session->type_text("two 显示器", {}));
    ASSERT_TRUE(session->tap_key(desktop::keys::enter));
    EXPECT_EQ(probe_->next("activate "), "activate two 显示器");
}

}  // namespace
}  // namespace velto
