// The real client lets its web view and the engine's helper processes go once its window has been
// out of sight for a while (a short delay here), and builds them again when the window comes back:
// still signed in, with the same web session cookie, on the page the user left.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "client_on_x11.hpp"
#include "hub_sim/hub_sim.hpp"
#include "sni_watcher.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

// The velto_session value a request carried, empty when none.
std::string session_cookie_of(const hub_sim::RecordedRequest& request) {
    for (const auto& header : request.header_values("Cookie")) {
        std::istringstream pairs(header);
        for (std::string pair; std::getline(pairs, pair, ';');) {
            auto start = pair.find_first_not_of(' ');
            if (start != std::string::npos && pair.compare(start, 14, "velto_session=") == 0)
                return pair.substr(start + 14);
        }
    }
    return "";
}

class WebViewRelease : public ClientOnX11 {
protected:
    WebViewRelease() : ClientOnX11(1600, 900) {}

    void start_client() { ClientOnX11::start_client({}, {"VELTO_WEBVIEW_RELEASE_SECONDS=2"}); }

    // The web engine's processes the client has started and that still run.
    std::vector<std::string> engine_helpers() {
        std::vector<std::string> out;
        for (auto& name : lines_of(run_command("ps -o comm= --ppid " + std::to_string(client().pid()))))
            if (name.starts_with("WebKit")) out.push_back(name);
        return out;
    }
    bool has_helper(const std::string& prefix) {
        for (const auto& name : engine_helpers())
            if (name.starts_with(prefix)) return true;
        return false;
    }

    std::string any_window() {
        auto all = lines_of(run_command("xdotool search --name '^Velto$' 2>/dev/null"));
        return all.empty() ? "" : all.front();
    }
    void close_window() {
        run_command("xdotool windowactivate --sync " + visible_windows().front() + " 2>/dev/null; xdotool key alt+F4");
    }
};

}  // namespace

// Signed in through the page, so the window's cookie is the page's own browser-session cookie, which
// lives only in the memory of the engine's network process.
TEST_F(WebViewRelease, HiddenToTheTrayTheEngineGoesAndShowingComesBackSignedInOnTheSamePage) {
    SniWatcher watcher;
    start_client();
    ASSERT_NO_FATAL_FAILURE(sign_in_in_page("release@example.test"));
    ASSERT_TRUE(eventually([&] { return watcher.menu_labels().has_value(); }, 20s));
    ASSERT_TRUE(wait_request("GET", "/app"));

    // The user moves to another page of the workspace (the second entry of the side rail).
    std::this_thread::sleep_for(700ms);
    click_in_window(36, 98);
    ASSERT_TRUE(wait_request("GET", "/app/hands"));
    std::string cookie = session_cookie_of(requests_to("GET", "/app/hands").back());
    ASSERT_FALSE(cookie.empty());
    ASSERT_TRUE(has_helper("WebKitWebProces"));
    ASSERT_TRUE(has_helper("WebKitNetworkPr"));

    close_window();
    ASSERT_TRUE(eventually([&] { return visible_windows().empty(); }, 30s));
    EXPECT_TRUE(eventually([&] { return engine_helpers().empty(); }, 15s))
        << ::testing::PrintToString(engine_helpers());
    ASSERT_TRUE(client().running());

    const auto logins = requests_to("GET", "/login").size();
    const auto renewals = requests_to("POST", "/api/hands/session").size();
    const auto pages = requests_to("GET", "/app/hands").size();
    ASSERT_TRUE(watcher.click("打开"));
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 1; }, 5s));
    ASSERT_TRUE(wait_request("GET", "/app/hands", pages + 1, 15s));
    EXPECT_EQ(session_cookie_of(requests_to("GET", "/app/hands").back()), cookie);
    EXPECT_TRUE(has_helper("WebKitWebProces"));

    // The page stays: no sign-in page and no renewal of the web session.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(requests_to("GET", "/login").size(), logins);
    EXPECT_EQ(requests_to("POST", "/api/hands/session").size(), renewals);
    EXPECT_TRUE(sim.web_session_valid(cookie));
}

// Without a panel the window is minimised instead of hidden; restoring it from the task bar builds the
// view again, and the stored sign-in's cookie, kept on disk, still opens the workspace.
TEST_F(WebViewRelease, MinimisedWithoutAPanelTheEngineGoesAndRestoringBringsTheWorkspaceBack) {
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    start_client();
    ASSERT_TRUE(wait_request("GET", "/app"));
    ASSERT_TRUE(eventually([&] { return !visible_windows().empty(); }, 20s));
    std::string cookie = session_cookie_of(requests_to("GET", "/app").back());
    ASSERT_FALSE(cookie.empty());
    std::this_thread::sleep_for(1500ms);  // past the moment the tray library falls back

    close_window();
    ASSERT_TRUE(eventually([&] { return visible_windows().empty(); }, 30s));
    EXPECT_TRUE(eventually([&] { return engine_helpers().empty(); }, 15s))
        << ::testing::PrintToString(engine_helpers());

    const auto apps = requests_to("GET", "/app").size();
    const auto logins = requests_to("GET", "/login").size();
    run_command("xdotool windowactivate --sync " + any_window() + " 2>/dev/null");
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 1; }, 5s));
    ASSERT_TRUE(wait_request("GET", "/app", apps + 1, 15s));
    EXPECT_EQ(session_cookie_of(requests_to("GET", "/app").back()), cookie);
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(requests_to("GET", "/login").size(), logins);
    EXPECT_TRUE(client().running());
}

// The Hub takes the Hand offline while the engine is released: the cookie is cleared in the store all
// the same (opened for that, then let go again), and the window comes back on the sign-in page.
TEST_F(WebViewRelease, TakenOfflineWhileReleasedTheCookieIsClearedAndTheWindowComesBackSignedOut) {
    SniWatcher watcher;
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    start_client();
    ASSERT_TRUE(wait_request("GET", "/app"));
    ASSERT_TRUE(eventually([&] { return watcher.menu_labels().has_value(); }, 20s));
    ASSERT_TRUE(eventually([&] { return !visible_windows().empty(); }, 30s));
    close_window();
    ASSERT_TRUE(eventually([&] { return visible_windows().empty(); }, 30s));
    ASSERT_TRUE(eventually([&] { return engine_helpers().empty(); }, 15s));

    sim.take_offline(hand->id);
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 1; }, 20s)) << "the alert";
    run_command("xdotool windowactivate --sync " + visible_windows().front() + " 2>/dev/null; xdotool key Return");
    ASSERT_TRUE(eventually([&] { return visible_windows().empty(); }, 30s));
    EXPECT_TRUE(eventually([&] { return engine_helpers().empty(); }, 15s))
        << ::testing::PrintToString(engine_helpers());

    const auto apps = requests_to("GET", "/app").size();
    const auto logins = requests_to("GET", "/login").size();
    ASSERT_TRUE(watcher.click("打开"));
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 1; }, 5s));
    ASSERT_TRUE(wait_request("GET", "/login", logins + 1, 15s));
    EXPECT_EQ(session_cookie_of(requests_to("GET", "/login").back()), "");
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(requests_to("GET", "/app").size(), apps);
}
