// The loop's state machine driven by events, with recording fakes for the tray, window and effects.
#include "app/tray_loop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "state/user_control.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::tray;
using namespace velto::app_events;
using namespace std::chrono_literals;

namespace {

const std::string hub = "https://hub.test";

struct Record {
    std::vector<std::string> loads;
    std::vector<std::string> alerts;
    std::vector<std::string> external;
    std::vector<WorkerJob> jobs;
    std::vector<std::string> tooltips;
    std::vector<std::string> switch_labels;
    std::vector<bool> in_use;         // each change of the icon
    std::vector<bool> stored_switch;  // each write of enabled.json
    bool store_fails = false;
    std::vector<std::string> web_logins;
    int renewals = 0;
    int logouts = 0;
    int deletes = 0;
    int cookie_clears = 0;
    int hides = 0;
    int forwards = 0;
    int overrides = 0;
    int permission_requests = 0;
    std::vector<std::string> injected;
    std::optional<std::string> url = "https://hub.test/login";
    std::optional<std::string> cookie;
    bool worker_alive = true;
    bool tray_fails = false;
    // The window's header: each state line with its switch position.
    std::vector<std::pair<std::string, bool>> statuses;
    // Steps aside and back, in order ("aside", "back"); a step aside is cleared when `clear_now`.
    std::vector<std::string> steps;
    bool clear_now = true;
    std::function<void()> pending_clear;
    std::vector<std::string> hub_changes;
    std::vector<std::string> notices;
    // What the header, the tray and the worker had been told when each alert came up (an alert runs
    // its own loop until the person closes it).
    struct AtAlert {
        std::optional<std::pair<std::string, bool>> status;
        std::optional<std::string> switch_label, tooltip;
        std::size_t jobs = 0;
    };
    std::vector<AtAlert> at_alerts;
};

struct FakeIcon : TrayIcon {
    explicit FakeIcon(Record& r) : r(r) {}
    Result<void> set_tooltip(const std::string& text) override {
        r.tooltips.push_back(text);
        return {};
    }
    void set_switch_label(std::string_view label) override { r.switch_labels.emplace_back(label); }
    void set_in_use(bool in_use) override {
        if (r.in_use.empty() || r.in_use.back() != in_use) r.in_use.push_back(in_use);
    }
    Record& r;
};

struct FakeFactory : TrayFactory {
    explicit FakeFactory(Record& r) : r(r) {}
    Result<std::unique_ptr<TrayIcon>> build(const std::string& text) override {
        if (r.tray_fails) return fail("no tray host");
        r.tooltips.push_back(text);
        return std::unique_ptr<TrayIcon>(std::make_unique<FakeIcon>(r));
    }
    Record& r;
};

struct FakeWindow : Window {
    explicit FakeWindow(Record& r) : r(r) {}
    void load(const std::string& url) override {
        r.loads.push_back(url);
        r.url = url;
    }
    std::optional<std::string> url() override { return r.url; }
    std::optional<WipedString> session_cookie() override {
        if (!r.cookie) return std::nullopt;
        return WipedString(*r.cookie);
    }
    Result<void> inject_session_cookie(const std::string& c) override {
        r.injected.push_back(c);
        return {};
    }
    void clear_session_cookie() override { ++r.cookie_clears; }
    void apply_client_overrides() override { ++r.overrides; }
    void set_update_pending(bool) override {}
    void set_page_fullscreen(bool) override {}
    void hide() override { ++r.hides; }
    void bring_forward() override { ++r.forwards; }
    void show_status(const std::string& text, bool enabled) override { r.statuses.emplace_back(text, enabled); }
    void step_aside(std::function<void()> clear) override {
        r.steps.push_back("aside");
        if (r.clear_now)
            clear();
        else
            r.pending_clear = std::move(clear);
    }
    void step_back() override { r.steps.push_back("back"); }
    void change_hub(const HubUrl& hub_url) override { r.hub_changes.push_back(hub_url.text()); }
    void show_notice(const std::string& text) override { r.notices.push_back(text); }
    Record& r;
};

struct FakeEffects : Effects {
    explicit FakeEffects(Record& r) : r(r) {}
    void alert(const std::string& text) override {
        r.alerts.push_back(text);
        Record::AtAlert seen;
        if (!r.statuses.empty()) seen.status = r.statuses.back();
        if (!r.switch_labels.empty()) seen.switch_label = r.switch_labels.back();
        if (!r.tooltips.empty()) seen.tooltip = r.tooltips.back();
        seen.jobs = r.jobs.size();
        r.at_alerts.push_back(std::move(seen));
    }
    void maybe_request_permissions() override { ++r.permission_requests; }
    Result<void> open_external(const std::string& url) override {
        r.external.push_back(url);
        return {};
    }
    void delete_stored() override { ++r.deletes; }
    Result<void> set_enabled(bool enabled) override {
        if (r.store_fails) return fail("磁盘已满");
        r.stored_switch.push_back(enabled);
        return {};
    }
    bool send_job(WorkerJob job) override {
        if (!r.worker_alive) return false;
        r.jobs.push_back(std::move(job));
        return true;
    }
    bool start_web_login(const std::string&, std::string_view cookie) override {
        r.web_logins.emplace_back(cookie);
        return true;
    }
    bool start_session_renewal(const std::string&, const session::Credentials&) override {
        ++r.renewals;
        return true;
    }
    bool start_web_logout(const std::string&, const session::Credentials&) override {
        ++r.logouts;
        return true;
    }
    Record& r;
};

session::Credentials creds(std::string token = "tok") {
    session::Credentials c;
    c.email = "a@b.test";
    c.cookie = "ck";
    c.hand_id = "h1";
    c.hand_token = token;
    c.machine_id = "m";
    return c;
}

struct Harness {
    Record r;
    Clock::time_point t0 = Clock::now();
    std::unique_ptr<Loop> loop;

    explicit Harness(std::optional<session::Credentials> c = std::nullopt, bool enabled = true,
                     std::string path_label = {}) {
        Loop::Parts parts;
        parts.hub_url = hub;
        parts.session = session::Session(std::move(c));
        parts.enabled = enabled;
        parts.path_label = std::move(path_label);
        parts.tray_factory = std::make_unique<FakeFactory>(r);
        parts.window = std::make_unique<FakeWindow>(r);
        parts.effects = std::make_unique<FakeEffects>(r);
        loop = std::make_unique<Loop>(std::move(parts), t0);
    }
    Exit frontend(frontend::FrontendEvent e) { return loop->on_message(tray_msg::Frontend{std::move(e)}, t0); }
    Exit message(TrayMsg msg) { return loop->on_message(std::move(msg), t0); }
    Exit finished(std::optional<std::string> error = std::nullopt, bool kicked = false) {
        if (error) return message(tray_msg::SyncFinished{fail(*error)});
        return message(tray_msg::SyncFinished{kicked ? ops::SyncOutcome::Kicked : ops::SyncOutcome::Continued});
    }
};

}  // namespace

TEST(Tooltip, SignedInAndSignedOutForms) {
    EXPECT_EQ(tooltip(hub, session::Session(creds()), true), "Velto · 已登录 · https://hub.test · 已启用");
    EXPECT_EQ(tooltip(hub, session::Session(creds()), false), "Velto · 已登录 · https://hub.test · 已禁用");
    EXPECT_EQ(tooltip(hub, session::Session(creds(" ")), true), "Velto · 未登录 · https://hub.test");
    EXPECT_EQ(tooltip(hub, session::Session(), true), "Velto · 未登录 · https://hub.test");
}

TEST(Tooltip, OnGnomeTheWayInIsNamedLast) {
    EXPECT_EQ(tooltip(hub, session::Session(creds()), true, "GNOME 远程桌面接口"),
              "Velto · 已登录 · https://hub.test · 已启用 · GNOME 远程桌面接口");
    EXPECT_EQ(tooltip(hub, session::Session(), true, "GNOME 桌面门户（每次启动需确认）"),
              "Velto · 未登录 · https://hub.test · GNOME 桌面门户（每次启动需确认）");

    // The loop carries the label from its start through a flip of the switch; a running operation's
    // tooltip names only the operation.
    Harness h(creds(), true, "GNOME 桌面门户（每次启动需确认）");
    h.loop->on_start();
    EXPECT_EQ(h.r.tooltips.front(), "Velto · 已登录 · https://hub.test · 已启用 · GNOME 桌面门户（每次启动需确认）");
    h.loop->on_menu(MenuItem::PauseSwitch, h.t0);
    EXPECT_EQ(h.r.tooltips.back(), "Velto · 已登录 · https://hub.test · 已禁用 · GNOME 桌面门户（每次启动需确认）");
    h.message(tray_msg::OperationStarted{"整理下载文件夹"});
    EXPECT_EQ(h.r.tooltips.back(), "Velto · 正在执行：整理下载文件夹");
}

TEST(Tooltip, WhileAnOperationRunsItNamesItOnOneShortLine) {
    const struct {
        std::string label;
        std::string shown;
    } cases[] = {
        {"打开记事本", "Velto · 正在执行：打开记事本"},
        {"type_text", "Velto · 正在执行：type_text"},
        {"  第一行\n第二行\t ", "Velto · 正在执行：第一行 第二行"},
        {std::string(70, 'a'), "Velto · 正在执行：" + std::string(59, 'a') + "…"},
        {std::string(60, 'b'), "Velto · 正在执行：" + std::string(60, 'b')},
    };
    for (const auto& c : cases) EXPECT_EQ(in_use_tooltip(c.label), c.shown) << c.label;
}

TEST(TrayLoop, ThePauseSwitchFlipsStoresShowsAndSyncsAtOnce) {
    Harness h(creds());
    h.loop->on_start();
    EXPECT_EQ(h.r.switch_labels, std::vector<std::string>{"暂停远程操控"});

    EXPECT_FALSE(h.loop->on_menu(MenuItem::PauseSwitch, h.t0));
    EXPECT_FALSE(h.loop->enabled());
    EXPECT_EQ(h.r.stored_switch, std::vector<bool>{false});
    EXPECT_EQ(h.r.tooltips.back(), "Velto · 已登录 · https://hub.test · 已禁用");
    EXPECT_EQ(h.r.switch_labels.back(), "恢复远程操控");
    ASSERT_EQ(h.r.jobs.size(), 1u);  // the Hub hears of it without waiting for the tick
    EXPECT_FALSE(std::get<worker_job::Sync>(h.r.jobs[0]).enabled);

    // A timer sync while the first one runs folds into one follow-up, still paused.
    h.loop->on_wakeup(h.t0 + 10s);
    h.finished();
    ASSERT_EQ(h.r.jobs.size(), 2u);
    EXPECT_FALSE(std::get<worker_job::Sync>(h.r.jobs[1]).enabled);

    // A failed write still switches: the user's word counts for this run.
    h.r.store_fails = true;
    h.loop->on_menu(MenuItem::PauseSwitch, h.t0);
    EXPECT_TRUE(h.loop->enabled());
    EXPECT_EQ(h.r.tooltips.back(), "Velto · 已登录 · https://hub.test · 已启用");
    EXPECT_EQ(h.r.switch_labels.back(), "暂停远程操控");
    h.finished();
    ASSERT_EQ(h.r.jobs.size(), 3u);
    EXPECT_TRUE(std::get<worker_job::Sync>(h.r.jobs[2]).enabled);

    // A switch stored off at start: the menu offers to resume.
    Harness paused(creds(), false);
    paused.loop->on_start();
    EXPECT_EQ(paused.r.switch_labels, std::vector<std::string>{"恢复远程操控"});
    // Without a tray (signed out) or while quitting the entry does nothing.
    Harness out;
    out.loop->on_menu(MenuItem::PauseSwitch, out.t0);
    EXPECT_TRUE(out.r.stored_switch.empty());
    paused.loop->on_menu(MenuItem::Quit, paused.t0);
    paused.loop->on_menu(MenuItem::PauseSwitch, paused.t0);
    EXPECT_TRUE(paused.r.stored_switch.empty());
}

TEST(TrayLoop, ARunningOperationShowsInTheTooltipAndIconUntilItEnds) {
    Harness h(creds());
    h.loop->on_start();
    h.message(tray_msg::OperationStarted{"整理下载文件夹"});
    EXPECT_EQ(h.loop->in_use(), "整理下载文件夹");
    EXPECT_EQ(h.r.tooltips.back(), "Velto · 正在执行：整理下载文件夹");
    EXPECT_EQ(h.r.in_use, (std::vector<bool>{false, true}));
    // A sync that finishes meanwhile (a heartbeat between operations) does not hide it.
    h.loop->on_wakeup(h.t0 + 10s);
    h.finished();
    EXPECT_EQ(h.r.tooltips.back(), "Velto · 正在执行：整理下载文件夹");

    h.message(tray_msg::OperationEnded{});
    EXPECT_FALSE(h.loop->in_use());
    EXPECT_EQ(h.r.tooltips.back(), "Velto · 已登录 · https://hub.test · 已启用");
    EXPECT_EQ(h.r.in_use, (std::vector<bool>{false, true, false}));

    // An operation that started before the tray exists shows as soon as it is attached.
    Harness late;
    late.message(tray_msg::OperationStarted{"mouse_move"});
    late.r.cookie = "ck";
    late.message(tray_msg::WebLoginFinished{creds()});
    ASSERT_TRUE(late.loop->has_tray());
    EXPECT_EQ(late.r.tooltips.front(), "Velto · 正在执行：mouse_move");
    EXPECT_EQ(late.r.in_use, std::vector<bool>{true});
}

TEST(TrayLoop, SignedInStartAttachesTheTrayAndAsksForPermissions) {
    Harness h(creds());
    EXPECT_TRUE(h.loop->signed_in());
    EXPECT_FALSE(h.loop->on_start());
    EXPECT_TRUE(h.loop->has_tray());
    EXPECT_EQ(h.r.permission_requests, 1);
    EXPECT_EQ(h.r.tooltips.front(), "Velto · 已登录 · https://hub.test · 已启用");

    Harness out;
    EXPECT_FALSE(out.loop->on_start());
    EXPECT_FALSE(out.loop->has_tray());
    EXPECT_EQ(out.r.permission_requests, 0);

    Harness broken(creds());
    broken.r.tray_fails = true;
    EXPECT_EQ(broken.loop->on_start(), 1);
}

TEST(TrayLoop, TimerSyncsWithTheEarlyMarginAndFoldsRequestsIntoOneFollowUp) {
    Harness h(creds());
    h.loop->on_start();
    h.loop->on_wakeup(h.t0 + 9700ms);  // more than 250 ms early: not yet
    EXPECT_TRUE(h.r.jobs.empty());
    h.loop->on_wakeup(h.t0 + 9750ms);  // within the margin: due
    ASSERT_EQ(h.r.jobs.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<worker_job::Sync>(h.r.jobs[0]));
    EXPECT_EQ(h.loop->next_sync(), h.t0 + 9750ms + 10s);

    // A long sync: two ticks pass while it runs; exactly one follow-up starts when it reports.
    h.loop->on_wakeup(h.t0 + 20s);
    h.loop->on_wakeup(h.t0 + 30s);
    EXPECT_EQ(h.r.jobs.size(), 1u);
    EXPECT_TRUE(h.loop->sync_pending());
    h.finished();
    EXPECT_EQ(h.r.jobs.size(), 2u);
    EXPECT_FALSE(h.loop->sync_pending());
    h.finished();
    EXPECT_EQ(h.r.jobs.size(), 2u);
}

TEST(TrayLoop, SyncResultsUpdateTheTooltipOrSignOut) {
    Harness h(creds());
    h.loop->on_start();
    h.loop->on_wakeup(h.t0 + 10s);
    std::size_t tooltips = h.r.tooltips.size();
    h.finished("拉取操作失败（HTTP 503）");
    EXPECT_EQ(h.r.tooltips.size(), tooltips);  // an error leaves the tooltip alone

    h.loop->on_wakeup(h.t0 + 20s);
    h.finished(std::nullopt, true);
    EXPECT_FALSE(h.loop->session().credentials());
    EXPECT_TRUE(h.loop->sign_in_hold());
    EXPECT_FALSE(h.loop->signed_in());
    EXPECT_EQ(h.r.deletes, 1);
    EXPECT_EQ(h.r.tooltips.back(), "Velto · 未登录 · https://hub.test");
    EXPECT_EQ(h.r.cookie_clears, 1);
    EXPECT_EQ(h.r.loads.back(), "https://hub.test/login");
    EXPECT_EQ(h.r.alerts, std::vector<std::string>{std::string(kicked_alert_text)});

    // No new sign-in in this process, and the timer no longer syncs.
    h.r.cookie = "fresh";
    h.frontend(frontend::event::PageLoaded{"https://hub.test/app"});
    EXPECT_TRUE(h.r.web_logins.empty());
    h.loop->on_wakeup(h.t0 + 40s);
    EXPECT_EQ(h.r.jobs.size(), 2u);
}

TEST(TrayLoop, DeadWorkerLeavesNoSyncInFlight) {
    Harness h(creds());
    h.r.worker_alive = false;
    h.loop->on_wakeup(h.t0 + 10s);
    EXPECT_FALSE(h.loop->sync_in_flight());
}

TEST(TrayLoop, QuitSaysGoodbyeAndEndsAtTheReplyOrTheDeadline) {
    Harness h(creds());
    h.loop->on_start();
    EXPECT_FALSE(h.loop->on_menu(MenuItem::Quit, h.t0));
    ASSERT_EQ(h.r.jobs.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<worker_job::Goodbye>(h.r.jobs[0]));
    EXPECT_EQ(h.loop->wake_at(), h.t0 + 3s);
    // Other messages are dropped while quitting.
    h.r.cookie = "x";
    h.frontend(frontend::event::LoadUrl{"https://hub.test/other"});
    EXPECT_TRUE(h.r.loads.empty());
    EXPECT_EQ(h.loop->on_wakeup(h.t0 + 3s), 0);

    Harness replied(creds());
    replied.loop->on_start();
    replied.loop->on_menu(MenuItem::Quit, replied.t0);
    EXPECT_FALSE(replied.finished());  // a sync queued ahead only clears the flag
    EXPECT_EQ(replied.loop->on_message(tray_msg::GoodbyeFinished{}, replied.t0), 0);

    Harness no_worker(creds());
    no_worker.loop->on_start();
    no_worker.r.worker_alive = false;
    EXPECT_EQ(no_worker.loop->on_menu(MenuItem::Quit, no_worker.t0), 0);
}

TEST(TrayLoop, CloseHidesWhileSignedInWithATrayAndEndsOtherwise) {
    Harness h(creds());
    h.loop->on_start();
    EXPECT_FALSE(h.loop->on_close_request());
    EXPECT_EQ(h.r.hides, 1);
    h.r.url = "https://hub.test/admin";
    h.loop->on_menu(MenuItem::Open, h.t0);
    EXPECT_EQ(h.r.forwards, 1);
    EXPECT_EQ(h.r.loads.back(), "https://hub.test/app");  // the page is re-evaluated

    Harness out;
    EXPECT_EQ(out.loop->on_close_request(), 0);
}

TEST(TrayLoop, WebSignInStartsOnceAndAttachesTheTray) {
    Harness h;
    h.frontend(frontend::event::PageLoaded{"https://hub.test/app"});  // no cookie yet: nothing
    EXPECT_TRUE(h.r.web_logins.empty());
    h.r.cookie = "sess";
    h.frontend(frontend::event::PageLoaded{"https://hub.test/app"});
    h.frontend(frontend::event::PageLoaded{"https://hub.test/app/x"});
    EXPECT_EQ(h.r.web_logins, std::vector<std::string>{"sess"});
    EXPECT_EQ(h.r.overrides, 3);

    h.r.url = "https://hub.test/login";
    h.message(tray_msg::WebLoginFinished{creds()});
    EXPECT_TRUE(h.loop->session().is_signed_in());
    EXPECT_TRUE(h.loop->signed_in());
    EXPECT_TRUE(h.loop->has_tray());
    EXPECT_EQ(h.r.permission_requests, 1);
    EXPECT_EQ(h.r.loads.back(), "https://hub.test/app");
}

TEST(TrayLoop, FailedWebSignInAlertsOnlyForRegistrationAndSaveFailures) {
    struct Case {
        std::string error;
        bool alert;
    };
    for (const auto& [error, alert] :
         std::vector<Case>{{"无法登记这台客户端", true}, {"无法保存登录状态", true}, {"无法确认登录账号", false}}) {
        Harness h;
        h.r.cookie = "sess";
        h.frontend(frontend::event::PageLoaded{"https://hub.test/app"});
        h.message(tray_msg::WebLoginFinished{fail(error)});
        EXPECT_EQ(h.r.alerts.size(), alert ? 1u : 0u) << error;
        EXPECT_FALSE(h.loop->web_login_in_flight());
        h.frontend(frontend::event::PageLoaded{"https://hub.test/app"});
        EXPECT_EQ(h.r.web_logins.size(), 2u) << "a later /app load retries";
    }
}

TEST(TrayLoop, LogoutInThePageSignsOutAndHoldsFurtherSignIns) {
    Harness h(creds());
    h.loop->on_start();
    h.frontend(frontend::event::LogoutRequested{});
    EXPECT_FALSE(h.loop->session().credentials());
    EXPECT_FALSE(h.loop->signed_in());
    EXPECT_EQ(h.r.tooltips.back(), "Velto · 未登录 · https://hub.test");
    EXPECT_EQ(h.r.cookie_clears, 1);
    EXPECT_EQ(h.r.loads.back(), "https://hub.test/login");
    EXPECT_EQ(h.r.logouts, 1);
    EXPECT_EQ(h.r.deletes, 0);  // the sign-out thread deletes the file

    h.r.cookie = "again";
    h.frontend(frontend::event::PageLoaded{"https://hub.test/app"});
    EXPECT_TRUE(h.r.web_logins.empty());

    Harness out;
    out.frontend(frontend::event::LogoutRequested{});
    EXPECT_EQ(out.r.deletes, 1);
    out.r.cookie = "again";
    out.frontend(frontend::event::PageLoaded{"https://hub.test/app"});
    EXPECT_TRUE(out.r.web_logins.empty());
}

TEST(TrayLoop, LoginPageWhileSignedInRenewsAndReturnsToTheWorkspace) {
    Harness h(creds());
    h.loop->on_start();
    h.frontend(frontend::event::PageLoaded{"https://hub.test/login"});
    h.frontend(frontend::event::PageLoaded{"https://hub.test/login"});
    EXPECT_EQ(h.r.renewals, 1);
    h.r.url = "https://hub.test/login";
    auto renewed = creds();
    renewed.cookie = "new-cookie";
    h.message(tray_msg::SessionRenewalFinished{renewed});
    EXPECT_EQ(h.r.injected, std::vector<std::string>{"new-cookie"});
    EXPECT_EQ(h.r.loads.back(), "https://hub.test/app");
    EXPECT_EQ(h.loop->session().credentials()->cookie.str(), "new-cookie");

    h.frontend(frontend::event::PageLoaded{"https://hub.test/login"});
    h.message(tray_msg::SessionRenewalFinished{fail(Error::kicked("下线").context("续期登录会话失败"))});
    EXPECT_FALSE(h.loop->session().credentials());
    EXPECT_TRUE(h.loop->sign_in_hold());
    EXPECT_EQ(h.r.deletes, 1);
    EXPECT_EQ(h.r.alerts.size(), 1u);
    EXPECT_EQ(h.r.loads.back(), "https://hub.test/login");
}

TEST(TrayLoop, PageLoadsFollowTheNavigationPolicy) {
    Harness h(creds());
    h.frontend(frontend::event::PageLoaded{"about:blank"});
    EXPECT_EQ(h.r.overrides, 1);
    EXPECT_TRUE(h.r.loads.empty());
    h.frontend(frontend::event::PageLoaded{"https://hub.test/admin/users"});
    EXPECT_EQ(h.r.loads.back(), "https://hub.test/app");
    h.frontend(frontend::event::OpenExternal{"https://elsewhere.test/"});
    EXPECT_EQ(h.r.external.back(), "https://elsewhere.test/");
}

TEST(TrayLoop, UpdateOutcomesAndRequests) {
    Harness h(creds());
    h.frontend(frontend::event::InstallUpdateRequested{});
    EXPECT_TRUE(h.r.alerts.empty());
    h.loop->on_message(tray_msg::Update{update_outcome::Ready{"0.70.0", "pkg"}}, h.t0);
    ASSERT_TRUE(h.loop->pending_update());
    h.frontend(frontend::event::InstallUpdateRequested{});
    EXPECT_EQ(h.r.alerts, std::vector<std::string>{"无法启动安装程序，当前版本保持不变。"});
    EXPECT_TRUE(h.loop->pending_update());
}

TEST(WindowStatus, TheHeaderSaysWhatTheTooltipSaysWithoutTheAddress) {
    const struct {
        std::optional<session::Credentials> credentials;
        bool enabled;
        std::optional<std::string> in_use;
        std::string shown;
    } cases[] = {
        {creds(), true, std::nullopt, "已登录 · 已启用"},
        {creds(), false, std::nullopt, "已登录 · 已禁用"},
        {std::nullopt, true, std::nullopt, "未登录"},
        {creds(" "), true, std::nullopt, "未登录"},
        {creds(), false, "整理下载文件夹", "正在执行：整理下载文件夹"},
        {creds(), true, "  第一行\n第二行\t ", "正在执行：第一行 第二行"},
        {creds(), true, std::string(70, 'a'), "正在执行：" + std::string(59, 'a') + "…"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(window_status(session::Session(c.credentials), c.enabled, c.in_use), c.shown) << c.shown;
}

TEST(TrayLoop, TheWindowsSwitchAndTheTrayStayInStep) {
    Harness h(creds());
    h.loop->on_start();
    ASSERT_FALSE(h.r.statuses.empty());
    EXPECT_EQ(h.r.statuses.back(), std::make_pair(std::string("已登录 · 已启用"), true));

    // The window's switch pauses exactly as the tray's entry does: stored, shown in both, synced at once.
    EXPECT_FALSE(h.loop->on_window_switch(false));
    EXPECT_FALSE(h.loop->enabled());
    EXPECT_EQ(h.r.stored_switch, std::vector<bool>{false});
    EXPECT_EQ(h.r.switch_labels.back(), "恢复远程操控");
    EXPECT_EQ(h.r.tooltips.back(), "Velto · 已登录 · https://hub.test · 已禁用");
    EXPECT_EQ(h.r.statuses.back(), std::make_pair(std::string("已登录 · 已禁用"), false));
    ASSERT_EQ(h.r.jobs.size(), 1u);
    EXPECT_FALSE(std::get<worker_job::Sync>(h.r.jobs[0]).enabled);

    // The tray's entry moves the window's switch back.
    h.loop->on_menu(MenuItem::PauseSwitch, h.t0);
    EXPECT_TRUE(h.loop->enabled());
    EXPECT_EQ(h.r.statuses.back(), std::make_pair(std::string("已登录 · 已启用"), true));

    // A switch moved to where the loop already is stores nothing and shows the loop's state again.
    auto stored = h.r.stored_switch.size();
    auto shown = h.r.statuses.size();
    h.loop->on_window_switch(true);
    EXPECT_EQ(h.r.stored_switch.size(), stored);
    EXPECT_EQ(h.r.statuses.size(), shown + 1);

    // Signed out and without a tray the window's switch still works; the header says so.
    Harness out;
    out.loop->on_start();
    EXPECT_EQ(out.r.statuses.back(), std::make_pair(std::string("未登录"), true));
    out.loop->on_window_switch(false);
    EXPECT_EQ(out.r.stored_switch, std::vector<bool>{false});
    EXPECT_EQ(out.r.statuses.back(), std::make_pair(std::string("未登录"), false));
    EXPECT_TRUE(out.r.jobs.empty()) << "nothing to sync without a sign-in";

    // While quitting the switch no longer changes anything, and shows the loop's state.
    h.loop->on_menu(MenuItem::Quit, h.t0);
    stored = h.r.stored_switch.size();
    h.loop->on_window_switch(false);
    EXPECT_EQ(h.r.stored_switch.size(), stored);
    EXPECT_TRUE(h.r.statuses.back().second);
}

TEST(TrayLoop, APauseThatCannotBeSavedIsShownAndSyncedBeforeItsAlert) {
    // From the tray's entry, the window's switch and the stop key alike.
    const std::vector<std::pair<std::string, std::function<void(Loop&)>>> ways = {
        {"tray", [](Loop& loop) { loop.on_menu(MenuItem::PauseSwitch, Clock::now()); }},
        {"window", [](Loop& loop) { loop.on_window_switch(false); }},
        {"stop key", [](Loop& loop) { loop.on_stop_key(); }},
    };
    for (const auto& [name, pause] : ways) {
        SCOPED_TRACE(name);
        Harness h(creds());
        h.loop->on_start();
        h.r.store_fails = true;
        pause(*h.loop);
        EXPECT_FALSE(h.loop->enabled());
        ASSERT_EQ(h.r.alerts, std::vector<std::string>{std::string(control::pause_not_saved_alert_text)});
        const auto& seen = h.r.at_alerts.front();
        EXPECT_EQ(seen.status, std::make_pair(std::string("已登录 · 已禁用"), false));
        EXPECT_EQ(seen.switch_label, "恢复远程操控");
        EXPECT_EQ(seen.tooltip, "Velto · 已登录 · https://hub.test · 已禁用");
        EXPECT_EQ(seen.jobs, 1u) << "the Hub hears of the pause without waiting for the alert to close";
    }
    // A resume that cannot be saved says nothing more than the log: it fails safe.
    Harness h(creds(), false);
    h.loop->on_start();
    h.r.store_fails = true;
    h.loop->on_menu(MenuItem::PauseSwitch, h.t0);
    EXPECT_TRUE(h.loop->enabled());
    EXPECT_TRUE(h.r.alerts.empty());
    EXPECT_EQ(h.r.statuses.back(), std::make_pair(std::string("已登录 · 已启用"), true));
}

TEST(TrayLoop, TheStopKeyPausesAndNeverResumes) {
    Harness h(creds());
    h.loop->on_start();
    h.loop->on_stop_key();
    EXPECT_FALSE(h.loop->enabled());
    EXPECT_EQ(h.r.stored_switch, std::vector<bool>{false});
    EXPECT_EQ(h.r.switch_labels.back(), "恢复远程操控");
    EXPECT_EQ(h.r.statuses.back().second, false);
    h.loop->on_stop_key();  // pressed again: still paused, nothing written twice
    EXPECT_FALSE(h.loop->enabled());
    EXPECT_EQ(h.r.stored_switch, std::vector<bool>{false});
}

TEST(TrayLoop, QuittingWorksWithoutATrayAndSaysGoodbyeOnlyWhenSignedIn) {
    // Signed out, no tray: ends at once, nothing sent.
    Harness out;
    out.loop->on_start();
    EXPECT_EQ(out.loop->on_menu(MenuItem::Quit, out.t0), 0);
    EXPECT_TRUE(out.r.jobs.empty());

    // Signed in but the tray not attached (yet): the goodbye goes out, the deadline holds.
    Harness in(creds());
    EXPECT_FALSE(in.loop->has_tray());
    EXPECT_FALSE(in.loop->on_menu(MenuItem::Quit, in.t0));
    ASSERT_EQ(in.r.jobs.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<worker_job::Goodbye>(in.r.jobs[0]));
    EXPECT_EQ(in.loop->on_message(tray_msg::GoodbyeFinished{}, in.t0), 0);
    // The other entries still need the tray.
    Harness open;
    open.loop->on_menu(MenuItem::Open, open.t0);
    EXPECT_EQ(open.r.forwards, 0);
}

TEST(TrayLoop, TheWindowStepsAsideForOperationsThatSendInputAndComesBackAfter) {
    const struct {
        std::string kind;
        bool aside;
    } cases[] = {
        {"type_text", true},         {"key_press", true},    {"mouse_click", true}, {"mouse_move", true},
        {"mouse_scroll", true},      {"computer_use", true}, {"screenshot", false}, {"open_url", false},
        {"check_connection", false}, {"open_app", false},
    };
    for (const auto& c : cases) {
        Harness h(creds());
        h.loop->on_start();
        auto clear = std::make_shared<Handshake>();
        h.message(tray_msg::OperationStarted{"op", sends_input(c.kind), clear});
        EXPECT_TRUE(clear->wait_for(0ms)) << c.kind << ": the operation may always go on";
        h.message(tray_msg::OperationEnded{});
        // Back a moment later, not between operations that follow each other.
        EXPECT_EQ(h.r.steps, c.aside ? (std::vector<std::string>{"aside"}) : std::vector<std::string>{}) << c.kind;
        if (c.aside) {
            EXPECT_EQ(h.loop->wake_at(), h.t0 + window_return_delay);
        }
        h.loop->on_wakeup(h.t0 + window_return_delay);
        EXPECT_EQ(h.r.steps, c.aside ? (std::vector<std::string>{"aside", "back"}) : std::vector<std::string>{})
            << c.kind;
    }

    // The worker waits for the window: announcing blocks until the loop has it out of the way.
    struct QueueProxy : LoopProxy {
        std::vector<TrayMsg> posted;
        std::mutex mutex;
        bool post(TrayMsg msg) override {
            std::lock_guard lock(mutex);
            posted.push_back(std::move(msg));
            return true;
        }
    };
    Harness h(creds());
    h.loop->on_start();
    h.r.clear_now = false;
    QueueProxy proxy;
    std::atomic<bool> announced = false;
    std::thread worker([&] {
        announce_operation(proxy, "输入", "type_text");
        announced = true;
    });
    TrayMsg started;
    ASSERT_TRUE(velto::testing::eventually(
        [&] {
            std::lock_guard lock(proxy.mutex);
            if (proxy.posted.empty()) return false;
            started = std::move(proxy.posted.front());
            return true;
        },
        5s));
    h.message(std::move(started));
    EXPECT_EQ(h.r.steps, std::vector<std::string>{"aside"});
    EXPECT_FALSE(announced);
    h.r.pending_clear();
    worker.join();
    EXPECT_TRUE(announced);
    EXPECT_EQ(h.loop->in_use(), "输入");

    // A loop that has ended does not hold the work up.
    struct ClosedProxy : LoopProxy {
        bool post(TrayMsg) override { return false; }
    } closed;
    announce_operation(closed, "输入", "type_text");
}

TEST(TrayLoop, AnotherHubFromTheUnreachablePageIsUsedAtOnceWithoutTheOldSignIn) {
    Harness h(creds());
    h.loop->on_start();
    h.r.loads.clear();

    h.frontend(frontend::event::HubRetryRequested{});
    EXPECT_EQ(h.r.loads, std::vector<std::string>{"https://hub.test/app"});

    // The same Hub again: only a fresh try.
    h.frontend(frontend::event::HubAddressChanged{"https://hub.test"});
    EXPECT_TRUE(h.r.hub_changes.empty());
    EXPECT_TRUE(h.loop->signed_in());

    h.frontend(frontend::event::HubAddressChanged{"http://other.test:8080"});
    EXPECT_EQ(h.r.hub_changes, std::vector<std::string>{"http://other.test:8080"});
    EXPECT_FALSE(h.loop->session().credentials()) << "a sign-in is never sent to another Hub";
    EXPECT_EQ(h.r.deletes, 0) << "the stored sign-in stays with its own Hub";
    EXPECT_EQ(h.r.tooltips.back(), "Velto · 未登录 · http://other.test:8080");
    h.loop->on_wakeup(h.t0 + sync_interval);
    EXPECT_TRUE(h.r.jobs.empty()) << "nothing is synced without a sign-in";

    // Signing in on the new Hub goes to the new Hub.
    h.r.cookie = "fresh";
    h.frontend(frontend::event::PageLoaded{"http://other.test:8080/app"});
    EXPECT_EQ(h.r.web_logins, std::vector<std::string>{"fresh"});
    h.message(tray_msg::WebLoginFinished{creds("new")});
    h.loop->on_wakeup(h.t0 + 2 * sync_interval);
    ASSERT_EQ(h.r.jobs.size(), 1u);
    EXPECT_EQ(std::get<app_events::worker_job::Sync>(h.r.jobs.front()).hub_url, "http://other.test:8080");
}

TEST(TrayLoop, ALoopOfRedirectsEndsWithOneNoticeAndTheBrowserOpensOnce) {
    Harness h(creds());
    h.loop->on_start();
    // The page never commits (its load was sent elsewhere): each finished load asks for the start page.
    const std::string away = "https://elsewhere.test/";
    for (int i = 0; i < 20; ++i) {
        h.frontend(frontend::event::OpenExternal{away});
        h.frontend(frontend::event::PageLoaded{""});
    }
    EXPECT_EQ(h.r.loads, std::vector<std::string>(3, "https://hub.test/app"));
    EXPECT_EQ(h.r.external, std::vector<std::string>{away});
    ASSERT_EQ(h.r.notices.size(), 1u);
    EXPECT_NE(h.r.notices[0].find(away), std::string::npos);

    // The person opens the window: one more try.
    h.loop->on_reopen();
    h.frontend(frontend::event::PageLoaded{""});
    EXPECT_EQ(h.r.loads.size(), 4u);

    // Normal browsing is no loop: a shown Hub page clears the count.
    Harness browsing(creds());
    browsing.loop->on_start();
    for (int i = 0; i < 10; ++i) {
        browsing.frontend(frontend::event::LoadUrl{"https://hub.test/app"});
        browsing.frontend(frontend::event::PageLoaded{"https://hub.test/app"});
    }
    EXPECT_EQ(browsing.r.loads.size(), 10u);
    EXPECT_TRUE(browsing.r.notices.empty());
}

TEST(TrayLoop, TheWindowStaysAsideBetweenInputOperationsThatFollowEachOther) {
    Harness h(creds());
    h.loop->on_start();
    h.message(tray_msg::OperationStarted{"a", true, nullptr});
    h.message(tray_msg::OperationEnded{});
    h.message(tray_msg::OperationStarted{"b", true, nullptr});
    h.loop->on_wakeup(h.t0 + window_return_delay);
    EXPECT_EQ(h.r.steps, (std::vector<std::string>{"aside", "aside"}));
    h.message(tray_msg::OperationEnded{});
    h.loop->on_wakeup(h.t0 + window_return_delay);
    EXPECT_EQ(h.r.steps, (std::vector<std::string>{"aside", "aside", "back"}));
    EXPECT_EQ(h.loop->wake_at(), h.loop->next_sync());
}
