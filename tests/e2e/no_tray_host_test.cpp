// The real client signed in on a desktop whose session bus has no StatusNotifier watcher (GNOME
// without its tray extension): it keeps running, closing the window minimises it, the log says why,
// and the window comes back; a watcher that turns up later gets the tray item.
#include <gtest/gtest.h>

#include <thread>

#include "base/uuid.hpp"
#include "client_on_x11.hpp"
#include "hub_sim/hub_sim.hpp"
#include "sni_watcher.hpp"
#include "state/session.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

std::string first_line(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

class NoTrayHost : public ClientOnX11 {
protected:
    NoTrayHost() : ClientOnX11(1600, 900) {}

    void SetUp() override {
        ClientOnX11::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(store_signed_in_hand(sim));
        start_client();
    }

    // Every client window, mapped or not.
    std::string window() { return first_line(run_command("xdotool search --name '^Velto$' 2>/dev/null")); }
    bool visible() { return !run_command("xdotool search --onlyvisible --name '^Velto$' 2>/dev/null").empty(); }
    bool iconic() {
        return run_command("xprop -id " + window() + " WM_STATE 2>/dev/null").find("Iconic") != std::string::npos;
    }
};

}  // namespace

TEST_F(NoTrayHost, ClosingTheWindowMinimisesItAndTheClientKeepsRunning) {
    // A last guard: the window comes once the client's start-up is through (up to 18 s on two busy cores).
    ASSERT_TRUE(eventually([&] { return visible(); }, 60s));
    std::this_thread::sleep_for(1500ms);  // past the moment the tray library would have fallen back
    ASSERT_TRUE(client().running());

    run_command("xdotool windowactivate --sync " + window() + " 2>/dev/null; xdotool key alt+F4");
    ASSERT_TRUE(eventually([&] { return iconic(); }, 5s)) << run_command("xprop -id " + window());
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(client().running());
    EXPECT_TRUE(iconic()) << "minimised, not closed or hidden";
    EXPECT_NE(read_file(home.log_file()).find("没有系统托盘宿主"), std::string::npos);

    // A second start hands over: the first brings its window back.
    auto second = ChildProcess::spawn({client_binary()}, {"VELTO_HUB_URL=" + sim.base_url(), "NO_AT_BRIDGE=1"});
    EXPECT_EQ(second.wait_for(60s), 0);  // a last guard for a start on busy cores
    EXPECT_TRUE(eventually([&] { return visible() && !iconic(); }, 5s));
    EXPECT_TRUE(client().running());
}

TEST_F(NoTrayHost, AWatcherThatAppearsLaterGetsTheTrayItem) {
    ASSERT_TRUE(eventually([&] { return visible(); }, 60s));
    std::this_thread::sleep_for(1500ms);
    SniWatcher watcher;
    ASSERT_TRUE(eventually([&] { return !watcher.items().empty(); }, 10s));
    EXPECT_EQ(watcher.menu_labels(), (std::vector<std::string>{"打开", "暂停远程操控", "登录时启动", "-", "退出"}));
    EXPECT_TRUE(client().running());
}
