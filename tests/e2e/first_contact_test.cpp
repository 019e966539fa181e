// A new user's first minutes with the real binary under Xvfb: a Hub that cannot be reached (or was
// never set) shows our own page, whose text is read through the page itself (select all, copy) and
// whose address field switches the running client to the simulated Hub; the tray's "登录时启动" item
// writes and removes the user's autostart entry through the exported menu.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <csignal>
#include <thread>

#include "client_on_x11.hpp"
#include "sni_watcher.hpp"

using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

class FirstContact : public ClientOnX11 {
protected:
    FirstContact() : ClientOnX11(1280, 800) {}

    TempDir system_config;  // no administrator's file unless a test writes one
    ScopedEnv config_dirs{"XDG_CONFIG_DIRS", system_config.path().string()};
};

}  // namespace

TEST_F(FirstContact, AnUnreachableHubShowsOurPageAndAnotherAddressIsUsedAtOnce) {
    const std::string dead = "http://127.0.0.1:" + std::to_string(closed_port());
    write_file(home.config_file(), "hub_url = \"" + dead + "\"\n");
    auto& client = start_client();

    std::string text = wait_page_text("无法连接到 Hub");
    EXPECT_TRUE(contains(text, dead + "/login")) << text;
    EXPECT_TRUE(contains(text, "服务器拒绝了连接")) << text;
    EXPECT_TRUE(contains(text, "重试")) << text;
    EXPECT_TRUE(contains(text, "改用另一个 Hub 地址")) << text;
    EXPECT_FALSE(contains(text, "Could not connect")) << "not the engine's own page: " << text;

    // First a mistyped address: refused with the configuration's own sentence, nothing stored.
    click_in_window(8, 8);
    run_command("xdotool key Tab Tab ctrl+a");  // the retry button, then the address field
    run_command("xdotool type --delay 20 'ftp://nowhere'");
    run_command("xdotool key Return");
    EXPECT_TRUE(contains(wait_page_text("Hub 地址须以"), "Hub 地址须以 https:// 或 http:// 开头"));
    EXPECT_EQ(read_file(home.config_file()), "hub_url = \"" + dead + "\"\n");

    click_in_window(8, 8);
    run_command("xdotool key Tab Tab ctrl+a");
    run_command("xdotool type --delay 20 '" + sim.base_url() + "/'");
    run_command("xdotool key Return");

    // The simulated Hub's sign-in page, in the same process.
    ASSERT_TRUE(wait_request("GET", "/login", 1, 20s)) << client_output(0);
    EXPECT_TRUE(client.running());
    EXPECT_EQ(read_file(home.config_file()), "hub_url = '" + sim.base_url() + "'\n");

    // And it signs in there like any start would.
    sign_in_in_page("first@contact.test");
    EXPECT_TRUE(wait_request("POST", "/api/hands/register", 1, 20s)) << client_output(0);

    EXPECT_TRUE(wait_request("POST", "/api/hands/heartbeat", 1, 20s)) << client_output(0);

    ::kill(client.pid(), SIGTERM);
    EXPECT_EQ(client.wait_for(20s), 0);
    const std::string log = read_file(home.log_file());
    EXPECT_TRUE(contains(log, "已启动；桌面：X11")) << log;
    EXPECT_TRUE(contains(log, "Hub：" + dead)) << log;
    EXPECT_TRUE(contains(log, "Hub 地址已改为：" + sim.base_url())) << log;
    EXPECT_TRUE(contains(log, "退出（退出码 0）：收到结束信号")) << log;
}

TEST_F(FirstContact, WithNoAddressSetThePageAsksForOne) {
    start_client({}, {"VELTO_HUB_URL="});
    std::string text = wait_page_text("还没有设置 Hub 地址");
    EXPECT_TRUE(contains(text, "https://hub.velto.example")) << text;
    EXPECT_TRUE(contains(text, "还没有设置要连接的 Hub")) << text;
    EXPECT_FALSE(std::filesystem::exists(home.config_file())) << "nothing chosen, nothing written";
}

TEST_F(FirstContact, TheTrayItemWritesAndRemovesTheUsersAutostartEntry) {
    SniWatcher watcher;
    stored_sign_in();
    const auto entry = home.root() / "config" / "autostart" / "velto-hand.desktop";
    auto& client = start_client();
    ASSERT_TRUE(eventually(
        [&] {
            auto labels = watcher.menu_labels();
            return labels && std::ranges::find(*labels, "登录时启动") != labels->end();
        },
        20s))
        << client_output(0);
    EXPECT_FALSE(std::filesystem::exists(entry)) << "off by default";

    ASSERT_TRUE(watcher.click("登录时启动"));
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(entry); }, 5s));
    const std::string text = read_file(entry);
    EXPECT_TRUE(contains(text, "[Desktop Entry]\n")) << text;
    EXPECT_TRUE(contains(text, "\nExec=" + std::string(VELTO_TEST_BINARY_DIR) + "/velto-hand\n")) << text;
    EXPECT_TRUE(contains(text, "\nX-GNOME-Autostart-enabled=true\n")) << text;

    ASSERT_TRUE(watcher.click("登录时启动"));
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(entry); }, 5s));
    EXPECT_TRUE(client.running());
}
