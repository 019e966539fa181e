// A Chinese desktop with no input method running: GTK_IM_MODULE unset, so that GTK takes its XIM
// module for the locale. A click on the address field of the unreachable-Hub page and the typed
// address must show in the field (as the person sees it, read back from the screen) and be stored and
// loaded. Several fresh starts, since the fault did not show in every run.
#include <gtest/gtest.h>

#include <csignal>

#include "client_on_x11.hpp"
#include "screen_image.hpp"

using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

// The border of the page's address box: the only run of this grey that long on the page.
constexpr Rgb field_border{0xc9, 0xcd, 0xd4};
constexpr int field_min_width = 300;

class WindowZhInput : public ClientOnX11 {
protected:
    WindowZhInput() : ClientOnX11(1280, 800) {}

    TempDir system_config;  // no administrator's file
    ScopedEnv config_dirs{"XDG_CONFIG_DIRS", system_config.path().string()};
    // No input method asked for and none running.
    ScopedEnv no_module{"GTK_IM_MODULE", std::nullopt};
    ScopedEnv no_modifiers{"XMODIFIERS", std::nullopt};
    ScopedEnv no_accessibility{"NO_AT_BRIDGE", "1"};
};

}  // namespace

TEST_F(WindowZhInput, AClickedAddressFieldShowsWhatIsTypedAndTheAddressIsUsed) {
    constexpr int rounds = 3;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("start " + std::to_string(round + 1));
        const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());
        write_file(home.config_file(), "hub_url = \"" + dead + "\"\n");
        auto& client = start_client({}, {"LANG=zh_CN.UTF-8", "LC_MESSAGES=zh_CN.UTF-8", "LC_CTYPE=zh_CN.UTF-8"});

        // Our page, painted: its address field is on the screen.
        std::optional<ScreenImage> before;
        std::optional<ScreenRect> border;
        ASSERT_TRUE(eventually(
            [&] {
                before = grab_screen();
                border = before ? find_horizontal_line(*before, field_border, field_min_width) : std::nullopt;
                return border.has_value();
            },
            30s, 300ms))
            << client_output(round);
        const ScreenRect field{border->x + 2, border->y + 2, border->width - 4, 28};

        // A click into the field, as a person would with the mouse, then the Hub's address typed over
        // the old one.
        run_command("xdotool windowactivate --sync " + visible_windows().front() + " 2>/dev/null");
        run_command("xdotool mousemove " + std::to_string(field.x + 60) + " " + std::to_string(field.y + 12) +
                    " click 1");
        run_command("xdotool key ctrl+a");
        run_command("xdotool type --delay 20 '" + sim.base_url() + "'");
        EXPECT_TRUE(eventually(
            [&] {
                auto now = grab_screen();
                return now && pixels_changed(*before, *now, field) > 40;
            },
            15s, 200ms))
            << "the field never showed the click or the typed text";

        run_command("xdotool key Return");
        ASSERT_TRUE(wait_request("GET", "/login", round + 1, 20s)) << client_output(round);
        EXPECT_EQ(read_file(home.config_file()), "hub_url = '" + sim.base_url() + "'\n");
        ::kill(client.pid(), SIGTERM);
        EXPECT_EQ(client.wait_for(20s), 0);
        EXPECT_NE(client_output(round).find("Hub 地址已改为：" + sim.base_url()), std::string::npos)
            << client_output(round);
    }
}
