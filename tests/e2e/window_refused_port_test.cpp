// A Hub on a port the web engine refuses outright (ports of other services): the engine loads an
// empty page without reporting a failure. The window shows our page instead, with the reason and the
// address field, says so in the log, and the field switches the running client to a Hub it can open.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <csignal>

#include "client_on_x11.hpp"

using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

class WindowRefusedPort : public ClientOnX11 {
protected:
    WindowRefusedPort() : ClientOnX11(1280, 800) {}

    TempDir system_config;  // no administrator's file
    ScopedEnv config_dirs{"XDG_CONFIG_DIRS", system_config.path().string()};
    ScopedEnv no_accessibility{"NO_AT_BRIDGE", "1"};
};

}  // namespace

TEST_F(WindowRefusedPort, ShowsOurPageWithTheReasonAndTheFieldAndLogsIt) {
    const int ports[] = {1, 6000, 10080};
    for (std::size_t i = 0; i < std::size(ports); ++i) {
        const std::string refused = "http://127.0.0.1:" + std::to_string(ports[i]);
        SCOPED_TRACE(refused);
        write_file(home.config_file(), "hub_url = \"" + refused + "\"\n");
        auto& client = start_client();

        const std::string text = wait_page_text("无法连接到 Hub");
        EXPECT_TRUE(contains(text, refused + "/login")) << text;
        EXPECT_TRUE(contains(text, "这个端口不能用于网页")) << text;
        EXPECT_TRUE(contains(text, "改用另一个 Hub 地址")) << text;

        if (i + 1 == std::size(ports)) {
            // The field is the way out: the simulated Hub's address, and its sign-in page opens.
            click_in_window(8, 8);
            run_command("xdotool key Tab Tab ctrl+a");
            run_command("xdotool type --delay 20 '" + sim.base_url() + "/'");
            run_command("xdotool key Return");
            ASSERT_TRUE(wait_request("GET", "/login", 1, 20s)) << client_output(i);
            EXPECT_EQ(read_file(home.config_file()), "hub_url = '" + sim.base_url() + "'\n");
        }
        ::kill(client.pid(), SIGTERM);
        EXPECT_EQ(client.wait_for(20s), 0);
        const std::string log = read_file(home.log_file());
        EXPECT_TRUE(contains(log, "前台窗口未能打开页面：网页组件拒绝连接这个端口：" + refused + "/login")) << log;
    }
}
