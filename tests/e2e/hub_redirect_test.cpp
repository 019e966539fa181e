// The Hub answers the workspace with a redirect to another origin while the window is shown: the real
// velto-hand binary under a private Xvfb opens the browser at most once for it, says in the window what
// happened, and its log stays short.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "client_on_x11.hpp"
#include "hub_sim/hub_sim.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

class HubRedirect : public ClientOnX11 {
protected:
    HubRedirect() : ClientOnX11(1600, 1000) {}

    std::filesystem::path launches() const { return home.root() / "browser-launches.txt"; }

    // A private desktop whose one "browser" writes down each address it is asked to open.
    void install_browser() {
        const auto browser = home.root() / "browser.sh";
        write_file(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + launches().string() + "\"\n");
        ::chmod(browser.c_str(), 0755);
        write_file(home.root() / "data" / "applications" / "velto-test-browser.desktop",
                   "[Desktop Entry]\nType=Application\nName=Test Browser\nExec=" + browser.string() +
                       " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
        write_file(home.root() / "config" / "mimeapps.list",
                   "[Default Applications]\nx-scheme-handler/http=velto-test-browser.desktop\n"
                   "x-scheme-handler/https=velto-test-browser.desktop\n");
    }
    std::vector<std::string> browser_launches() { return lines_of(read_file(launches())); }
    std::size_t log_lines() { return lines_of(read_file(home.log_file())).size(); }
};

}  // namespace

// Both with a browser to hand the address to and without one (every launch then fails and is logged).
class HubRedirectTo : public HubRedirect, public ::testing::WithParamInterface<bool> {};

TEST_P(HubRedirectTo, AnotherOriginOpensTheBrowserAtMostOnceAndEndsWithANotice) {
    const bool with_browser = GetParam();
    ASSERT_TRUE(store_signed_in_hand(sim));
    if (with_browser) install_browser();
    // The same server under another name: another origin.
    std::string elsewhere = sim.base_url();
    elsewhere.replace(elsewhere.find("127.0.0.1"), 9, "localhost");
    elsewhere += "/elsewhere";
    hub_sim::Fault away;
    away.method = "GET";
    away.path = "/app";
    away.status = 302;
    away.headers = {{"Location", elsewhere}};
    away.body_text = "";
    away.content_type = "text/plain";
    sim.add_fault(away);

    // The browser registered in the private home comes first; the system's folders keep GTK's icons.
    start_client({}, {"XDG_CONFIG_DIRS=" + (home.root() / "none").string()});
    ASSERT_TRUE(eventually([&] { return !visible_windows().empty(); }, 20s));
    ASSERT_TRUE(wait_request("GET", "/app"));
    std::this_thread::sleep_for(6s);

    const std::string log = read_file(home.log_file());
    EXPECT_LE(browser_launches().size(), 1u) << read_file(launches());
    // The first load and at most three more by the client itself.
    EXPECT_LE(requests_to("GET", "/app").size(), 4u);
    EXPECT_LT(log_lines(), 30u) << log;
    EXPECT_NE(log.find("时页面反复跳转（被转到 " + elsewhere + "），已停止重复跳转"), std::string::npos) << log;
    EXPECT_TRUE(client().running());

    // The person opens the window again (a second start hands over): one more try, still bounded.
    auto second = ChildProcess::spawn({client_binary()}, {"VELTO_HUB_URL=" + sim.base_url(), "NO_AT_BRIDGE=1"});
    EXPECT_EQ(second.wait_for(15s), 0);
    std::this_thread::sleep_for(4s);
    EXPECT_LE(requests_to("GET", "/app").size(), 8u);
    EXPECT_LE(browser_launches().size(), 2u);
    EXPECT_LT(log_lines(), 40u) << read_file(home.log_file());
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutABrowser, HubRedirectTo, ::testing::Bool());
