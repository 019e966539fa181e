// The real client started before its session bus answers (a login whose bus comes up after the
// autostart entries): it says once that it cannot reach the bus, keeps running, and its tray item
// appears once the bus and a panel's watcher are there.
#include <gtest/gtest.h>

#include "client_on_x11.hpp"
#include "sni_watcher.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

class LateSessionBus : public ClientOnX11 {
protected:
    LateSessionBus() : ClientOnX11(1600, 900) {}

    std::size_t times_logged(const std::string& line) {
        std::size_t count = 0;
        for (const auto& l : lines_of(read_file(home.log_file()))) count += l.find(line) != std::string::npos;
        return count;
    }
};

}  // namespace

TEST_F(LateSessionBus, TheTrayComesUpOnceTheSessionBusAnswers) {
    ASSERT_TRUE(store_signed_in_hand(sim));
    TempDir folder;
    const auto socket = folder.path() / "bus";
    start_client({}, {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + socket.string()});
    ASSERT_TRUE(eventually([&] { return !visible_windows().empty(); }, 20s));
    ASSERT_TRUE(eventually([&] { return times_logged("无法连接会话消息总线") == 1; }, 10s));

    // The bus comes up where the client was told it would be, with a panel's watcher on it.
    DbusSession late(socket);
    SniWatcher watcher;
    // The client asks again at growing intervals (2, 4, 8, 16 s): a last guard well past those.
    ASSERT_TRUE(eventually([&] { return watcher.menu_labels().has_value(); }, 60s)) << client_output(0);
    EXPECT_EQ(watcher.menu_labels(), (std::vector<std::string>{"打开", "暂停远程操控", "登录时启动", "-", "退出"}));
    EXPECT_EQ(times_logged("无法连接会话消息总线"), 1u) << "said once";
    EXPECT_TRUE(client().running());
}
