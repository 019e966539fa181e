// The real window: GTK 3 + WebKitGTK under a private Xvfb (with a window manager) and session bus.
// One suite runs the page scripts in a local workspace page; the other drives the simulated Hub.

#include "platform/linux/gtk/frontend_window.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <httplib.h>

#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "frontend/page_scripts.hpp"
#include "frontend_events.hpp"
#include "hub_sim/hub_sim.hpp"
#include "test_env.hpp"

using namespace velto::gtk;  // NOLINT: the window moved to the GTK platform; the tests read as before

namespace velto::frontend {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
const std::string version(product::client_version);

// ---- environment: home, bus and display exist before the first GLib call ----

class GuiEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        home_.emplace();
        no_a11y_.emplace("NO_AT_BRIDGE", "1");
        bus_.emplace();
        display_.emplace(1600, 1000, true);
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    }
    void TearDown() override {
        // Let GTK go of the display before the server goes away, or its I/O error handler exits.
        display_.reset();
        bus_.reset();
        no_a11y_.reset();
        home_.reset();
    }
    const velto::testing::TempHome& home() const { return *home_; }

private:
    std::optional<velto::testing::TempHome> home_;
    std::optional<velto::testing::ScopedEnv> no_a11y_;
    std::optional<velto::testing::DbusSession> bus_;
    std::optional<velto::testing::Xvfb> display_;
};
GuiEnvironment* const gui = static_cast<GuiEnvironment*>(::testing::AddGlobalTestEnvironment(new GuiEnvironment));

// Iterates the UI thread's main context until the condition holds.
bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds limit = 15s) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(2ms);
    }
    return true;
}
void pump_for(std::chrono::milliseconds span) {
    pump_until([] { return false; }, span);
}

// ---- what the window posts to the loop ----

using velto::testing::describe;

class RecordingProxy final {
public:
    void post(const FrontendEvent& event) {
        std::lock_guard lock(mutex_);
        events_.push_back(describe(event));
    }
    std::vector<std::string> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    // Events other than page loads, which come and go with every navigation.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (auto& e : events())
            if (!e.starts_with("PageLoaded ")) out.push_back(e);
        return out;
    }
    long count(const std::string& event) const {
        auto all = events();
        return std::count(all.begin(), all.end(), event);
    }
    void clear() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
};

using SignedInFlag = std::shared_ptr<std::atomic<bool>>;

// The window's ends of the recorder and of a flag the test flips.
EventSink sink_of(const std::shared_ptr<RecordingProxy>& proxy) {
    return [proxy](FrontendEvent event) { proxy->post(event); };
}
SignedInQuery query_of(const SignedInFlag& flag) {
    return [flag] { return flag->load(); };
}

// Evaluates a script that must give a value; a failure fails the test with the engine's text.
std::string eval(FrontendWindow& window, const std::string& script) {
    auto result = window.evaluate_script(script);
    EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message()) << "\n" << script;
    return result.value_or("");
}
Json eval_json(FrontendWindow& window, const std::string& expression) {
    return Json::parse(eval(window, "JSON.stringify(" + expression + ")"));
}

// Loads a URL and waits until it has finished loading.
void load_and_wait(FrontendWindow& window, RecordingProxy& proxy, const std::string& url) {
    proxy.clear();
    window.load(url);
    ASSERT_TRUE(pump_until([&] { return proxy.count("PageLoaded " + url) > 0; })) << url;
}

// ---- local workspace page: the injected scripts at work ----

class LocalPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        page_ =
            velto::testing::read_file(std::string(VELTO_TEST_SOURCE_DIR) + "/tests/desktop/fixtures/workspace.html");
        server_ = std::make_unique<httplib::Server>();
        server_->Get(R"(/app(/.*)?)", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(page_, "text/html; charset=utf-8");
        });
        server_->Post("/api/auth/logout", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"ok\":true}", "application/json");
        });
        server_->Post("/api/other", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("{\"ok\":true}", "application/json");
        });
        port_ = server_->bind_to_any_port("127.0.0.1");
        server_thread_ = std::thread([] { server_->listen_after_bind(); });
        hub_ = "http://127.0.0.1:" + std::to_string(port_);

        proxy_ = std::make_shared<RecordingProxy>();
        flag_ = std::make_shared<std::atomic<bool>>(true);
        auto window = FrontendWindow::create(hub_, query_of(flag_), std::nullopt, sink_of(proxy_));
        ASSERT_TRUE(window.has_value()) << window.error().chain();
        window_.emplace(std::move(*window));
        ASSERT_TRUE(pump_until([] { return proxy_->count("PageLoaded " + hub_ + "/app") > 0; }));
    }
    static void TearDownTestSuite() {
        window_.reset();
        server_->stop();
        server_thread_.join();
        server_.reset();
    }
    void SetUp() override {
        if (!window_) GTEST_SKIP() << "no window";
        load_and_wait(*window_, *proxy_, hub_ + "/app");
    }

    // Runs a script, then waits until the loop has received the expected messages and no more.
    void expect_messages(const std::string& script, const std::vector<std::string>& expected) {
        proxy_->clear();
        eval(*window_, script + ";'done'");
        pump_until([&] { return proxy_->messages().size() >= expected.size(); }, 5s);
        pump_for(300ms);  // a duplicate would arrive within this time
        EXPECT_EQ(proxy_->messages(), expected) << script;
    }

    static inline std::string page_;
    static inline std::unique_ptr<httplib::Server> server_;
    static inline std::thread server_thread_;
    static inline int port_ = 0;
    static inline std::string hub_;
    static inline std::shared_ptr<RecordingProxy> proxy_;
    static inline SignedInFlag flag_;
    static inline std::optional<FrontendWindow> window_;
};

TEST_F(LocalPage, WindowHasItsTitleSizeIconAndMinimum) {
    auto* window = GTK_WINDOW(window_->native_window());
    EXPECT_STREQ(gtk_window_get_title(window), "Velto");
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    EXPECT_EQ(width, window_width);
    EXPECT_EQ(height, window_height);
    GdkPixbuf* icon = gtk_window_get_icon(window);
    ASSERT_NE(icon, nullptr);
    EXPECT_TRUE(gdk_pixbuf_get_has_alpha(icon));
    EXPECT_EQ(gdk_pixbuf_get_width(icon), gdk_pixbuf_get_height(icon));

    gtk_window_resize(window, 300, 200);
    pump_until(
        [&] {
            gtk_window_get_size(window, &width, &height);
            return width != window_width;
        },
        2s);
    EXPECT_GE(width, window_min_width);
    EXPECT_GE(height, window_min_height);
    gtk_window_resize(window, window_width, window_height);
}

TEST_F(LocalPage, DocumentStartScriptsHideAdminAndShowTheClientVersion) {
    auto state = eval_json(*window_,
                           "{admRail:getComputedStyle(document.getElementById('admRail')).display,"
                           "admtop:getComputedStyle(document.querySelector('#chatCol .admtop')).display,"
                           "chat:getComputedStyle(document.querySelector('[data-tab=chat]')).display,"
                           "ver:document.getElementById('meVer').textContent,"
                           "verAttr:document.getElementById('meVer').getAttribute('data-velto-client-ver'),"
                           "superHidden:document.getElementById('meSuper').hidden,"
                           "superAttr:document.getElementById('meSuper').getAttribute('hidden'),"
                           "global:window.__VELTO_CLIENT_VERSION__,"
                           "bridge:typeof (window.ipc&&window.ipc.postMessage)}");
    EXPECT_EQ(state["admRail"], "none");
    EXPECT_EQ(state["admtop"], "none");
    EXPECT_NE(state["chat"], "none");
    EXPECT_EQ(state["ver"], "客户端 " + version);
    EXPECT_EQ(state["verAttr"], version);
    EXPECT_EQ(state["superHidden"], true);
    EXPECT_EQ(state["superAttr"], "");
    EXPECT_EQ(state["global"], version);
    EXPECT_EQ(state["bridge"], "function");
}

TEST_F(LocalPage, VersionLabelIsRestoredWhenThePageRewritesIt) {
    eval(*window_, "document.getElementById('meVer').textContent='客户端 未连接';'ok'");
    EXPECT_TRUE(pump_until(
        [&] { return eval(*window_, "document.getElementById('meVer').textContent") == "客户端 " + version; }, 3s));
}

TEST_F(LocalPage, RunningTheOverridesAgainInstallsNothingTwice) {
    // Count what the later runs add; the first run happened at document start.
    eval(*window_,
         "window.__added={observe:0,listen:0};"
         "var o=MutationObserver.prototype.observe;"
         "MutationObserver.prototype.observe=function(){window.__added.observe++;return o.apply(this,arguments);};"
         "var a=EventTarget.prototype.addEventListener;"
         "EventTarget.prototype.addEventListener=function(t){"
         "if(t==='click'||t==='fullscreenchange'||t==='webkitfullscreenchange')window.__added.listen++;"
         "return a.apply(this,arguments);};"
         "window.__fetchBefore=window.fetch;'ok'");
    window_->apply_client_overrides();
    window_->apply_client_overrides();
    auto added = eval_json(*window_,
                           "[window.__added.observe,window.__added.listen,window.fetch===window.__fetchBefore,"
                           "document.querySelectorAll('style#velto-client-hide-admin-wrench').length,"
                           "document.querySelectorAll('style#velto-client-update-arrow-style').length,"
                           "document.querySelectorAll('style#velto-client-version-style').length]");
    EXPECT_EQ(added, Json::parse("[0,0,true,1,1,1]"));

    // One action, one message, after three runs in this page.
    expect_messages("document.getElementById('logout').click()", {"LogoutRequested"});
    expect_messages("fetch('/api/auth/logout',{method:'POST'})", {"LogoutRequested"});
    expect_messages("document.dispatchEvent(new Event('fullscreenchange'))", {"FullscreenChanged 0"});
    window_->set_update_pending(true);
    expect_messages("document.querySelector('a.me').click()", {"InstallUpdateRequested"});
}

TEST_F(LocalPage, SignOutInThePageIsReported) {
    struct Case {
        std::string script;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"document.getElementById('logout').click()", {"LogoutRequested"}},
        {"document.querySelector('#logout .label').click()", {"LogoutRequested"}},
        {"fetch('/api/auth/logout',{method:'POST'})", {"LogoutRequested"}},
        {"fetch('/api/auth/logout?next=%2F',{method:'post'})", {"LogoutRequested"}},
        {"fetch(new Request('/api/auth/logout',{method:'POST'}))", {"LogoutRequested"}},
        {"fetch('" + hub_ + "/api/auth/logout',{method:'POST'})", {"LogoutRequested"}},
        {"fetch('/api/auth/logout')", {}},
        {"fetch('/api/auth/logoutx',{method:'POST'})", {}},
        {"fetch('/api/other',{method:'POST'})", {}},
        {"document.getElementById('meVer').click()", {}},
    };
    for (const auto& c : cases) expect_messages(c.script, c.expected);
    // The wrapped fetch still answers.
    EXPECT_EQ(eval(*window_,
                   "window.__r=null;fetch('/api/other',{method:'POST'}).then(r=>r.json())"
                   ".then(j=>{window.__r=j.ok;});'ok'"),
              "ok");
    EXPECT_TRUE(pump_until([&] { return eval(*window_, "String(window.__r)") == "true"; }, 5s));
}

TEST_F(LocalPage, UpgradeEntryIsMarkedAndRestored) {
    const std::string entry_state =
        "(function(){var a=document.querySelector('a.me');var tip=a.querySelector('.tip');return {"
        "marked:a.classList.contains('velto-client-update-pending'),aria:a.getAttribute('aria-label'),"
        "tip:tip.textContent,arrows:a.querySelectorAll('svg.velto-client-update-arrow').length,"
        "arrowBeforeTip:!!(tip.previousElementSibling&&tip.previousElementSibling.tagName==='svg'),"
        "avatarHidden:getComputedStyle(document.getElementById('meRailAv')).display==='none',"
        "saved:a.hasAttribute('data-velto-client-aria')||tip.hasAttribute('data-velto-client-tip'),"
        "pending:window.__veltoClientUpdatePending};})()";
    const Json marked = {{"marked", true},         {"aria", "升级"},       {"tip", "升级"}, {"arrows", 1},
                         {"arrowBeforeTip", true}, {"avatarHidden", true}, {"saved", true}, {"pending", true}};
    const Json plain = {{"marked", false},         {"aria", "我的"},        {"tip", "我的"},  {"arrows", 0},
                        {"arrowBeforeTip", false}, {"avatarHidden", false}, {"saved", false}, {"pending", false}};

    window_->set_update_pending(true);
    EXPECT_EQ(eval_json(*window_, entry_state), marked);
    window_->set_update_pending(true);  // a second mark changes nothing
    EXPECT_EQ(eval_json(*window_, entry_state), marked);

    // The page re-renders its sidebar: the fresh entry is marked again.
    eval(*window_,
         "document.querySelector('a.me').outerHTML='<a class=\"me rail-btn\" data-tab=\"me\" href=\"/app/me\" "
         "aria-label=\"我的\"><span id=\"meRailAv\">U</span><span class=\"tip\">我的</span></a>';'ok'");
    EXPECT_TRUE(pump_until([&] { return eval_json(*window_, entry_state) == marked; }, 3s));

    // A click on the marked entry asks for the upgrade and does not follow the link.
    expect_messages("document.querySelector('a.me .tip').click()", {"InstallUpdateRequested"});
    EXPECT_EQ(window_->url(), hub_ + "/app");

    window_->set_update_pending(false);
    EXPECT_EQ(eval_json(*window_, entry_state), plain);

    // Unmarked, the entry is an ordinary link again.
    proxy_->clear();
    eval(*window_, "document.querySelector('a.me').click();'ok'");
    EXPECT_TRUE(pump_until([&] { return proxy_->count("PageLoaded " + hub_ + "/app/me") == 1; }));
    EXPECT_EQ(proxy_->messages(), std::vector<std::string>{});
}

TEST_F(LocalPage, PendingUpdateSetBeforeTheScriptRunsIsPickedUp) {
    // A page where the upgrade script has not run yet keeps the wish in the global flag.
    eval(*window_, "window.__veltoClientSetUpdatePending=undefined;'ok'");
    window_->set_update_pending(true);
    EXPECT_EQ(eval(*window_, "String(window.__veltoClientUpdatePending)"), "true");
    window_->apply_client_overrides();
    EXPECT_EQ(eval(*window_,
                   "String(document.querySelector('a.me').classList.contains("
                   "'velto-client-update-pending'))"),
              "true");
    window_->set_update_pending(false);
}

TEST_F(LocalPage, FullscreenBridgeReportsEnterAndLeave) {
    proxy_->clear();
    eval(*window_, "document.documentElement.requestFullscreen().catch(function(){});'ok'");
    ASSERT_TRUE(pump_until([&] { return proxy_->count("FullscreenChanged 1") > 0; }, 5s))
        << ::testing::PrintToString(proxy_->events());
    proxy_->clear();
    eval(*window_, "document.exitFullscreen().catch(function(){});'ok'");
    ASSERT_TRUE(pump_until([&] { return proxy_->count("FullscreenChanged 0") > 0; }, 5s))
        << ::testing::PrintToString(proxy_->events());
    EXPECT_EQ(proxy_->count("FullscreenChanged 1"), 0);
}

TEST_F(LocalPage, PageFullscreenCoversTheScreenAndLeaves) {
    GtkWidget* widget = GTK_WIDGET(window_->native_window());
    auto fullscreen = [&] {
        GdkWindow* gdk = gtk_widget_get_window(widget);
        return gdk != nullptr && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    };
    window_->set_page_fullscreen(true);
    ASSERT_TRUE(pump_until(fullscreen, 5s));
    int width = 0, height = 0;
    pump_until(
        [&] {
            gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
            return width == 1600 && height == 1000;
        },
        3s);
    EXPECT_EQ(width, 1600);
    EXPECT_EQ(height, 1000);
    window_->set_page_fullscreen(false);
    EXPECT_TRUE(pump_until([&] { return !fullscreen(); }, 5s));
}

TEST_F(LocalPage, CloseRequestGoesToTheHandlerAndTheWindowStays) {
    int requests = 0;
    window_->set_close_request_handler([&] { ++requests; });
    gtk_window_close(GTK_WINDOW(window_->native_window()));
    pump_for(200ms);
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(window_->is_visible());

    window_->hide();
    EXPECT_FALSE(window_->is_visible());
    window_->bring_forward();
    EXPECT_TRUE(window_->is_visible());

    gtk_window_iconify(GTK_WINDOW(window_->native_window()));
    ASSERT_TRUE(pump_until([&] { return window_->is_minimized(); }, 5s));
    window_->bring_forward();
    EXPECT_TRUE(pump_until([&] { return !window_->is_minimized() && window_->is_visible(); }, 5s));
    window_->set_close_request_handler({});
}

// ---- the simulated Hub: session cookie and navigation policy ----

class AgainstHub : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim_ = std::make_unique<hub_sim::HubSim>();
        ASSERT_TRUE(sim_->start());
        hub_ = sim_->base_url();
        first_session_ = sim_->create_web_session("first@example.com");
        proxy_ = std::make_shared<RecordingProxy>();
        flag_ = std::make_shared<std::atomic<bool>>(true);
        // Signed in with a stored session: the window opens the workspace with that cookie.
        auto window =
            FrontendWindow::create(hub_ + "/", query_of(flag_), "  " + first_session_ + "  ", sink_of(proxy_));
        ASSERT_TRUE(window.has_value()) << window.error().chain();
        window_.emplace(std::move(*window));
        ASSERT_TRUE(pump_until([] { return !proxy_->events().empty(); }));
    }
    static void TearDownTestSuite() {
        window_.reset();
        sim_.reset();
    }
    void SetUp() override {
        if (!window_) GTEST_SKIP() << "no window";
    }

    // The velto_session values the Hub received with requests for this path.
    static std::vector<std::string> cookies_sent_to(const std::string& path) {
        std::vector<std::string> out;
        for (const auto& request : sim_->requests()) {
            if (request.path != path) continue;
            std::string found;
            for (const auto& header : request.header_values("Cookie")) {
                auto at = header.find("velto_session=");
                if (at != std::string::npos) found = header.substr(at + 14, header.find(';', at) - at - 14);
            }
            out.push_back(found);
        }
        return out;
    }

    // Paths the Hub was asked for, apart from the icon a browser fetches on its own.
    static std::vector<std::string> page_requests() {
        std::vector<std::string> out;
        for (const auto& request : sim_->requests())
            if (request.path != "/favicon.ico") out.push_back(request.method + " " + request.path);
        return out;
    }

    static inline std::unique_ptr<hub_sim::HubSim> sim_;
    static inline std::string hub_;
    static inline std::string first_session_;
    static inline std::shared_ptr<RecordingProxy> proxy_;
    static inline SignedInFlag flag_;
    static inline std::optional<FrontendWindow> window_;
};

TEST_F(AgainstHub, StoredSessionOpensTheWorkspace) {
    EXPECT_EQ(proxy_->events(), std::vector<std::string>{"PageLoaded " + hub_ + "/app"});
    EXPECT_EQ(cookies_sent_to("/app"), std::vector<std::string>{first_session_});
    auto cookie = window_->session_cookie(hub_);
    ASSERT_TRUE(cookie.has_value());
    EXPECT_EQ(cookie->str(), first_session_);
    EXPECT_TRUE(std::filesystem::exists(gui->home().data_dir() / "webview" / "cookies.sqlite"));
    // The Hub's own workspace page gets the client's scripts.
    EXPECT_EQ(eval(*window_, "document.getElementById('meVer').textContent"), "客户端 " + version);
}

TEST_F(AgainstHub, InjectedCookieReachesTheHubAndReadsBack) {
    auto second = sim_->create_web_session("second@example.com");
    ASSERT_TRUE(window_->inject_session_cookie(hub_, " " + second + "\n").has_value());
    auto cookie = window_->session_cookie(hub_);
    ASSERT_TRUE(cookie.has_value());
    EXPECT_EQ(cookie->str(), second);

    sim_->clear_requests();
    load_and_wait(*window_, *proxy_, hub_ + "/app");
    EXPECT_EQ(cookies_sent_to("/app"), std::vector<std::string>{second});
    EXPECT_EQ(eval(*window_, "document.getElementById('meEmail').textContent"), "second@example.com");

    auto refused = window_->inject_session_cookie(hub_, " \t ");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message(), "登录会话无效");
    EXPECT_EQ(window_->session_cookie(hub_)->str(), second);
}

TEST_F(AgainstHub, BlankCookieOfTheSameNameIsSkipped) {
    auto session = sim_->create_web_session("third@example.com");
    ASSERT_TRUE(window_->inject_session_cookie(hub_, session).has_value());
    load_and_wait(*window_, *proxy_, hub_ + "/app");
    // A second cookie of that name with a longer path comes first for pages under it.
    eval(*window_, "document.cookie='velto_session=; path=/app';'ok'");
    EXPECT_EQ(eval(*window_, "document.cookie"), "velto_session=");
    auto cookie = window_->session_cookie(hub_ + "/app/me");
    ASSERT_TRUE(cookie.has_value());
    EXPECT_EQ(cookie->str(), session);
    eval(*window_, "document.cookie='velto_session=; path=/app; max-age=0';'ok'");
}

TEST_F(AgainstHub, ClearedCookieIsGoneAndTheHubAsksToSignIn) {
    auto session = sim_->create_web_session("fourth@example.com");
    ASSERT_TRUE(window_->inject_session_cookie(hub_, session).has_value());
    window_->clear_session_cookie(hub_);
    EXPECT_EQ(window_->session_cookie(hub_), std::nullopt);

    sim_->clear_requests();
    proxy_->clear();
    window_->load(hub_ + "/app");
    ASSERT_TRUE(pump_until([&] { return proxy_->count("PageLoaded " + hub_ + "/login") > 0; }));
    EXPECT_EQ(cookies_sent_to("/app"), std::vector<std::string>{""});
}

TEST_F(AgainstHub, SignInOnTheHubPageLeavesItsCookieReadable) {
    window_->clear_session_cookie(hub_);
    load_and_wait(*window_, *proxy_, hub_ + "/login");
    proxy_->clear();
    eval(*window_,
         "document.getElementById('email').value='web@example.com';"
         "document.getElementById('submit').click();'ok'");
    ASSERT_TRUE(pump_until([&] { return proxy_->count("PageLoaded " + hub_ + "/app") > 0; }));
    auto cookie = window_->session_cookie(hub_);
    ASSERT_TRUE(cookie.has_value());
    EXPECT_TRUE(sim_->web_session_valid(cookie->str()));
}

TEST_F(AgainstHub, NavigationsAreDecidedByThePolicy) {
    struct Case {
        std::string script;
        bool signed_in;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"location.href='/'", false, {"LoadUrl " + hub_ + "/login"}},
        {"location.href='/'", true, {"LoadUrl " + hub_ + "/app"}},
        {"location.href='" + hub_ + "/'", true, {"LoadUrl " + hub_ + "/app"}},
        {"var a=document.createElement('a');a.href='https://elsewhere.invalid/docs?q=1';"
         "document.body.appendChild(a);a.click()",
         true,
         {"OpenExternal https://elsewhere.invalid/docs?q=1"}},
        {"document.getElementById('admRail').click()", true, {}},
        {"location.href='/api/admin/hands'", true, {}},
        {"location.href='mailto:someone@example.com'", true, {}},
    };
    auto session = sim_->create_web_session("nav@example.com");
    ASSERT_TRUE(window_->inject_session_cookie(hub_, session).has_value());
    for (const auto& c : cases) {
        load_and_wait(*window_, *proxy_, hub_ + "/app");
        flag_->store(c.signed_in);
        sim_->clear_requests();
        proxy_->clear();
        eval(*window_, c.script + ";'done'");
        pump_until([&] { return proxy_->messages().size() >= c.expected.size(); }, 5s);
        pump_for(500ms);
        EXPECT_EQ(proxy_->messages(), c.expected) << c.script;
        // The window keeps its page: nothing reached the Hub, nothing else loaded.
        EXPECT_EQ(window_->url(), hub_ + "/app") << c.script;
        EXPECT_EQ(page_requests(), std::vector<std::string>{}) << c.script;
    }
    flag_->store(true);
}

TEST_F(AgainstHub, NewWindowsAreNeverOpened) {
    struct Case {
        std::string script;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"window.open('/app/doc')", {"OpenExternal " + hub_ + "/app/doc"}},
        {"var a=document.createElement('a');a.href='/app/hands';a.target='_blank';"
         "document.body.appendChild(a);a.click()",
         {"OpenExternal " + hub_ + "/app/hands"}},
        {"window.open('https://elsewhere.invalid/')", {"OpenExternal https://elsewhere.invalid/"}},
        {"window.open('/')", {"LoadUrl " + hub_ + "/app"}},
        {"window.open('about:blank')", {}},
        {"window.open('/admin')", {}},
    };
    auto session = sim_->create_web_session("popup@example.com");
    ASSERT_TRUE(window_->inject_session_cookie(hub_, session).has_value());
    load_and_wait(*window_, *proxy_, hub_ + "/app");
    GList* before = gtk_window_list_toplevels();
    auto toplevels = g_list_length(before);
    g_list_free(before);
    for (const auto& c : cases) {
        proxy_->clear();
        eval(*window_, c.script + ";'done'");
        pump_until([&] { return proxy_->messages().size() >= c.expected.size(); }, 5s);
        pump_for(300ms);
        EXPECT_EQ(proxy_->messages(), c.expected) << c.script;
        GList* now = gtk_window_list_toplevels();
        EXPECT_EQ(g_list_length(now), toplevels) << c.script;
        g_list_free(now);
        EXPECT_EQ(window_->url(), hub_ + "/app") << c.script;
    }
}

// ---- creating the window again: the store persists, blank sessions write nothing ----

TEST(WindowLifecycle, CookiesPersistAcrossWindowsAndBlankSessionsWriteNothing) {
    hub_sim::HubSim sim;
    ASSERT_TRUE(sim.start());
    const std::string hub = sim.base_url();
    const std::string session = sim.create_web_session("restart@example.com");
    auto proxy = std::make_shared<RecordingProxy>();
    auto flag = std::make_shared<std::atomic<bool>>(true);
    {
        auto window = FrontendWindow::create(hub, query_of(flag), session, sink_of(proxy));
        ASSERT_TRUE(window.has_value()) << window.error().chain();
        ASSERT_TRUE(pump_until([&] { return proxy->count("PageLoaded " + hub + "/app") > 0; }));
    }
    // Signed out, with a stored value made of blanks: the login page, and the kept cookie is untouched.
    flag->store(false);
    proxy->clear();
    sim.clear_requests();
    {
        auto window = FrontendWindow::create(hub, query_of(flag), " \t ", sink_of(proxy));
        ASSERT_TRUE(window.has_value()) << window.error().chain();
        ASSERT_TRUE(pump_until([&] { return proxy->count("PageLoaded " + hub + "/login") > 0; }));
        auto cookie = window->session_cookie(hub);
        ASSERT_TRUE(cookie.has_value());
        EXPECT_EQ(cookie->str(), session);
        window->load(hub + "/app");
        ASSERT_TRUE(pump_until([&] { return proxy->count("PageLoaded " + hub + "/app") > 0; }));
        EXPECT_EQ(eval(*window, "document.getElementById('meEmail').textContent"), "restart@example.com");
    }
}

TEST(WindowLifecycle, StartPageThatCannotBeOpenedIsAnError) {
    struct Case {
        bool signed_in;
        std::string message;
    };
    for (const auto& c : {Case{false, "无法打开 登录页"}, Case{true, "无法打开 工作台"}}) {
        auto flag = std::make_shared<std::atomic<bool>>(c.signed_in);
        auto window = FrontendWindow::create("not a hub", query_of(flag), std::nullopt,
                                             sink_of(std::make_shared<RecordingProxy>()));
        ASSERT_FALSE(window.has_value());
        EXPECT_EQ(window.error().message(), c.message);
        EXPECT_NE(window.error().cause(), nullptr);
    }
}

}  // namespace
}  // namespace velto::frontend
