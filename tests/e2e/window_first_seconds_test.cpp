// The window's first seconds: while the Hub has not answered its page yet, the window already shows
// "正在连接 Hub…" in the style of our pages (grey ground, white card), not a blank white area; once the
// page has come, the page is what shows.
#include <gtest/gtest.h>

#include "client_on_x11.hpp"
#include "screen_image.hpp"

using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

constexpr Rgb page_ground{0xf5, 0xf6, 0xf8};
constexpr Rgb card{0xff, 0xff, 0xff};

int count_colour(const ScreenImage& image, ScreenRect where, Rgb colour) {
    int n = 0;
    for (int y = where.y; y < where.y + where.height; ++y)
        for (int x = where.x; x < where.x + where.width; ++x) {
            Rgb p = image.at(x, y);
            n += p.r == colour.r && p.g == colour.g && p.b == colour.b;
        }
    return n;
}

class WindowFirstSeconds : public ClientOnX11 {
protected:
    WindowFirstSeconds() : ClientOnX11(1280, 800) {}
    ScopedEnv no_accessibility{"NO_AT_BRIDGE", "1"};
};

}  // namespace

TEST_F(WindowFirstSeconds, TheCoverShowsWhileTheHubHasNotAnsweredItsPage) {
    hub_sim::Fault slow;
    slow.method = "GET";
    slow.path = "/login";
    slow.delay_s = 20;
    slow.count = 1;
    sim.add_fault(slow);
    start_client();

    // The page was asked for and is held back: what the window shows now is ours.
    ASSERT_TRUE(wait_request("GET", "/login", 1, 30s)) << client_output(0);
    ASSERT_TRUE(eventually([&] { return !visible_windows().empty(); }, 20s));
    const ScreenRect page{page_left + 100, page_top + 20, 1000, 500};
    std::optional<ScreenImage> screen;
    EXPECT_TRUE(eventually(
        [&] {
            screen = grab_screen();
            return screen && count_colour(*screen, page, page_ground) > 50000 &&
                   count_colour(*screen, page, card) > 20000;
        },
        10s, 200ms))
        << "no cover while the Hub's page is on its way";
}
