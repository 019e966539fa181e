// The real velto-hand binary under a private Xvfb (with a window manager) and D-Bus session,
// against the simulated Hub: sign-in through the page, syncing, going offline, renewal, sign-out,
// quitting through the exported tray menu, closing, and the single-instance hand-over.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

#include "base/json.hpp"
#include "base/uuid.hpp"
#include "client_on_x11.hpp"
#include "hub_sim/hub_sim.hpp"
#include "sni_watcher.hpp"
#include "state/session.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

class TrayApp : public ClientOnX11 {
protected:
    TrayApp() : ClientOnX11(1600, 900) {}

    std::unique_ptr<SniWatcher> watcher = std::make_unique<SniWatcher>();

    std::filesystem::path session_file() const { return home.data_dir() / "session.json"; }

    // The workspace page keeps its sign-out button in the top right corner of the view.
    void click_logout_button() { click_in_window(16 + 48, 12 + 16, true); }

    json::Json stored_json() { return *json::parse_strict(read_file(session_file())); }

    // Every line of the log file has the fixed format and none carries a secret.
    void expect_clean_log(const std::vector<std::string>& secrets) {
        std::regex format(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z (ERROR| WARN| INFO|DEBUG|TRACE) .*$)");
        auto log = lines_of(read_file(home.log_file()));
        EXPECT_FALSE(log.empty());
        for (const auto& line : log) {
            EXPECT_TRUE(std::regex_match(line, format)) << line;
            for (const auto& secret : secrets) EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
};

}  // namespace

TEST_F(TrayApp, SigningInThroughThePageRegistersTheHandAndAttachesTheTray) {
    start_client();
    sign_in_in_page("person@example.test");

    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(session_file()); }, 20s));
    auto stored = stored_json();
    EXPECT_EQ(stored["email"], "person@example.test");
    auto hands = sim.hands();
    ASSERT_EQ(hands.size(), 1u);
    EXPECT_EQ(stored["hand_id"], hands[0].id);
    EXPECT_EQ(stored["hand_token"], hands[0].token);
    EXPECT_TRUE(uuid::is_uuid_text(stored["machine_id"].get<std::string>()));
    EXPECT_TRUE(sim.web_session_valid(stored["cookie"].get<std::string>()));
    EXPECT_EQ(requests_to("POST", "/api/hands/session").size(), 1u);  // the cookie is the client's own session
    struct stat st {};
    ::stat(session_file().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_TRUE(wait_request("GET", "/app"));
    ASSERT_TRUE(eventually([&] { return !watcher->items().empty(); }, 10s));
    EXPECT_EQ(watcher->menu_labels(), (std::vector<std::string>{"打开", "暂停远程操控", "登录时启动", "-", "退出"}));
    EXPECT_EQ(watcher->item_title(), "Velto · 已登录 · " + sim.base_url() + " · 已启用");

    ASSERT_TRUE(wait_request("POST", "/api/hands/heartbeat", 1, 15s));
    auto beat = requests_to("POST", "/api/hands/heartbeat").front();
    EXPECT_EQ(beat.header_values("Authorization"),
              std::vector<std::string>{"Bearer " + stored["hand_token"].get<std::string>()});
    expect_clean_log({stored["hand_token"], stored["cookie"]});
}

TEST_F(TrayApp, TheTrayComesUpWhenTheIndicatorLibrarysOwnBusConnectionAnswersAfterItsWatch) {
    stored_sign_in();
    // The order a busy machine sometimes takes: the library hands GIO its still missing connection when
    // the watch answers, and never registers the item on its own.
    auto& client = start_client(
        {}, {"LD_PRELOAD=" + std::string(VELTO_TEST_BINARY_DIR) + "/tests/libvelto_late_indicator_bus.so"});
    ASSERT_TRUE(eventually([&] { return watcher->menu_labels().has_value(); }, 20s)) << client_output(0);
    EXPECT_NE(client_output(0).find("g_dbus_proxy_new: assertion"), std::string::npos) << "the order was forced";
    EXPECT_EQ(watcher->items().size(), 1u);
    EXPECT_EQ(watcher->menu_labels(), (std::vector<std::string>{"打开", "暂停远程操控", "登录时启动", "-", "退出"}));
    EXPECT_EQ(watcher->item_title(), "Velto · 已登录 · " + sim.base_url() + " · 已启用");
    EXPECT_NE(read_file(home.log_file()).find("已代为登记"), std::string::npos);
    // The item is the client's own: its menu works.
    ASSERT_TRUE(watcher->click("退出"));
    EXPECT_EQ(client.wait_for(10s), 0);
}

TEST_F(TrayApp, StartUpSyncRunsFirstAndAQueuedOperationRunsWithinATick) {
    auto hand = stored_sign_in();
    auto early = sim.queue_operation(hand.id, "check_connection");
    start_client();
    ASSERT_TRUE(eventually([&] { return sim.operation(early)->status == "done"; }, 10s));
    // The start-up sync happens before the window exists: no page was requested before it finished.
    auto op = *sim.operation(early);
    for (const auto& r : sim.requests()) {
        if (r.path == "/app" || r.path == "/login") {
            EXPECT_GE(r.at_ms, op.history.back().at_ms);
        }
    }

    ASSERT_TRUE(eventually([&] { return !watcher->items().empty(); }, 10s));
    auto queued = sim.queue_operation(hand.id, "mouse_move", json::Json{{"x", 321}, {"y", 123}});
    ASSERT_TRUE(eventually([&] { return sim.operation(queued)->status == "done"; }, 12s));
    EXPECT_EQ(sim.operation(queued)->history.back().message, "已移动鼠标");
    EXPECT_NE(run_command("xdotool getmouselocation").find("x:321 y:123"), std::string::npos);
}

TEST_F(TrayApp, ASyncThatOutlastsTheTickFoldsLaterTicksIntoOneFollowUp) {
    auto hand = stored_sign_in();
    start_client();
    // The start-up sync, both its requests: a fault added after its heartbeat alone caught its pull on
    // busy cores (its own 8 s limit then cut it), and the timer sync went through unheld.
    ASSERT_TRUE(wait_request("POST", "/api/hands/heartbeat", 1));
    ASSERT_TRUE(wait_request("POST", "/api/hands/operations/pull", 1));
    hub_sim::Fault slow;
    slow.method = "POST";
    slow.path = "/api/hands/operations/pull";
    slow.count = 1;
    slow.delay_s = 14;
    sim.add_fault(slow);
    // The first timer sync, held: a tick after the loop began, which is after the window was built
    // (the ceiling is a last guard for a busy machine).
    ASSERT_TRUE(wait_request("POST", "/api/hands/operations/pull", 2, 60s));
    auto held_at = requests_to("POST", "/api/hands/operations/pull")[1].at_ms;
    ASSERT_TRUE(wait_request("POST", "/api/hands/heartbeat", 4, 60s));
    auto beats = requests_to("POST", "/api/hands/heartbeat");
    // beats[1] opened the held sync on a tick; the tick after it fell while the sync was held, the one
    // after that comes two periods on. Nothing while the held sync ran; then one follow-up, which is
    // not that next tick but comes before it, and no burst after it.
    constexpr std::int64_t tick_ms = 10'000;
    EXPECT_GE(beats[2].at_ms, held_at + 13'500);
    EXPECT_LT(beats[2].at_ms, beats[1].at_ms + 2 * tick_ms - 1'000) << "the folded tick waited for the next one";
    EXPECT_GE(beats[3].at_ms, beats[2].at_ms + 2'500);
    auto later = requests_to("POST", "/api/hands/heartbeat");
    for (std::size_t i = 3; i < later.size(); ++i) EXPECT_GE(later[i].at_ms, beats[2].at_ms + 2'500);
}

TEST_F(TrayApp, TheHubTakingTheHandOfflineSignsOutWithOneAlertAndHoldsSignIn) {
    auto hand = stored_sign_in();
    start_client();
    ASSERT_TRUE(eventually([&] { return !watcher->items().empty(); }, 15s));
    std::size_t logins_before = requests_to("GET", "/login").size();
    sim.take_offline(hand.id);

    ASSERT_TRUE(eventually([&] { return !std::filesystem::exists(session_file()); }, 15s));
    ASSERT_TRUE(wait_request("GET", "/login", logins_before + 1, 10s));
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 2; }, 10s)) << "the alert";
    EXPECT_EQ(watcher->item_title(), "Velto · 未登录 · " + sim.base_url());
    auto windows = visible_windows();
    run_command("xdotool windowactivate --sync " + windows.back() + " 2>/dev/null; xdotool key Return");
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 1; }, 10s));

    // Signing in again in the same process does not register the computer.
    sign_in_in_page("again@example.test");
    ASSERT_TRUE(wait_request("GET", "/app", 1, 10s));
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(requests_to("POST", "/api/hands/register").empty());
    EXPECT_EQ(visible_windows().size(), 1u) << "the alert was shown once";
}

TEST_F(TrayApp, AHandTakenOfflineBeforeStartStartsSignedOut) {
    auto hand = stored_sign_in();
    sim.take_offline(hand.id);
    start_client();
    ASSERT_TRUE(wait_request("GET", "/login"));
    EXPECT_FALSE(std::filesystem::exists(session_file()));
    auto beats = requests_to("POST", "/api/hands/heartbeat");
    ASSERT_EQ(beats.size(), 1u);
    EXPECT_LT(beats[0].at_ms, requests_to("GET", "/login").front().at_ms);
    EXPECT_TRUE(requests_to("GET", "/app").empty());
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(watcher->items().empty());
}

TEST_F(TrayApp, ThePageFallingBackToLoginRenewsTheSessionAndSigningOutInThePageSignsOut) {
    auto hand = stored_sign_in();
    std::string first_cookie = stored_json()["cookie"];
    start_client();
    ASSERT_TRUE(wait_request("GET", "/app"));
    ASSERT_TRUE(eventually([&] { return !watcher->items().empty(); }, 15s));
    std::size_t renewals = requests_to("POST", "/api/hands/session").size();
    std::size_t apps = requests_to("GET", "/app").size();
    sim.expire_web_session(first_cookie);

    ASSERT_TRUE(wait_request("POST", "/api/hands/session", renewals + 1, 20s));
    ASSERT_TRUE(wait_request("GET", "/app", apps + 1, 15s));
    std::string renewed = stored_json()["cookie"];
    EXPECT_NE(renewed, first_cookie);
    EXPECT_TRUE(sim.web_session_valid(renewed));

    // The user signs out in the page: the Hand signs out at the Hub and the file goes.
    std::this_thread::sleep_for(1s);
    click_logout_button();
    ASSERT_TRUE(wait_request("POST", "/api/hands/logout", 1, 15s));
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists(session_file()); }, 10s));
    EXPECT_TRUE(sim.hand(hand.id)->signed_out);
    expect_clean_log({hand.token, first_cookie, renewed});
}

TEST_F(TrayApp, QuitFromTheTrayMenuSaysGoodbyeAndExitsWithinThreeSecondsEvenWithoutAnAnswer) {
    stored_sign_in();
    auto& client = start_client();
    ASSERT_TRUE(wait_request("POST", "/api/hands/heartbeat"));
    ASSERT_TRUE(eventually([&] { return watcher->menu_labels().has_value(); }, 15s));
    hub_sim::Fault silent;
    silent.method = "POST";
    silent.path = "/api/hands/heartbeat";
    silent.delay_s = 30;
    sim.add_fault(silent);
    std::this_thread::sleep_for(300ms);
    auto clicked_at = std::chrono::steady_clock::now();
    ASSERT_TRUE(watcher->click("退出"));
    auto code = client.wait_for(5s);
    auto took = std::chrono::steady_clock::now() - clicked_at;
    EXPECT_EQ(code, 0);
    EXPECT_LT(took, 3700ms);
    auto beats = requests_to("POST", "/api/hands/heartbeat");
    ASSERT_GE(beats.size(), 2u);
    EXPECT_EQ(json::parse_strict(beats.back().body)->value("online", true), false);
}

TEST_F(TrayApp, ClosingTheWindowEndsWhenSignedOutAndHidesWhenSignedIn) {
    {
        auto& client = start_client();
        ASSERT_TRUE(eventually([&] { return !visible_windows().empty(); }, 20s));
        run_command("xdotool windowactivate --sync " + visible_windows().front() + " 2>/dev/null; xdotool key alt+F4");
        EXPECT_EQ(client.wait_for(5s), 0);
    }
    stored_sign_in();
    auto& client = start_client();
    ASSERT_TRUE(eventually([&] { return watcher->menu_labels().has_value(); }, 20s));
    ASSERT_TRUE(eventually([&] { return !visible_windows().empty(); }, 30s));
    run_command("xdotool windowactivate --sync " + visible_windows().front() + " 2>/dev/null; xdotool key alt+F4");
    ASSERT_TRUE(eventually([&] { return visible_windows().empty(); }, 30s));
    EXPECT_TRUE(client.running());
    ASSERT_TRUE(watcher->click("打开"));
    EXPECT_TRUE(eventually([&] { return visible_windows().size() == 1; }, 5s));
}

TEST_F(TrayApp, TwoStartsInQuickSuccessionLeaveExactlyOneRunning) {
    stored_sign_in();
    auto& a = start_client();
    auto& b = start_client();
    ASSERT_TRUE(eventually([&] { return !a.running() || !b.running(); }, 20s));
    auto& ended = a.running() ? b : a;
    auto& kept = a.running() ? a : b;
    EXPECT_EQ(ended.wait_for(1s), 0);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(kept.running());
    EXPECT_TRUE(eventually([&] { return watcher->items().size() == 1; }, 15s));
}

TEST_F(TrayApp, ASecondStartHandsOverToTheFirstAndAStaleSocketDoesNotBlock) {
    stored_sign_in();
    auto& first = start_client();
    ASSERT_TRUE(eventually([&] { return watcher->menu_labels().has_value(); }, 20s));
    run_command("xdotool windowactivate --sync " + visible_windows().front() + " 2>/dev/null; xdotool key alt+F4");
    ASSERT_TRUE(eventually([&] { return visible_windows().empty(); }, 30s));

    auto& second = start_client();
    EXPECT_EQ(second.wait_for(15s), 0);
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(eventually([&] { return visible_windows().size() == 1; }, 5s)) << "the first shows its window";

    ::kill(first.pid(), SIGKILL);
    first.wait_for(2s);
    ASSERT_TRUE(std::filesystem::exists(home.data_dir() / "single-instance.sock"));
    auto& third = start_client();
    EXPECT_TRUE(eventually([&] { return watcher->items().size() >= 2; }, 20s));
    EXPECT_TRUE(third.running());
}
