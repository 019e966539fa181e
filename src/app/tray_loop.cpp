#include "app/tray_loop.hpp"

#include <algorithm>
#include <cstdio>

#include "app/login.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "frontend/url_policy.hpp"
#include "state/user_control.hpp"

namespace velto::tray {

namespace {

spdlog::logger& logger() {
    return log::get(log::target::tray);
}

constexpr std::string_view dot = " \u00b7 ";

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

}  // namespace

std::string tooltip(std::string_view hub_url, const session::Session& session, bool enabled,
                    std::string_view path_label) {
    std::string text = "Velto";
    if (session.credentials() && session.credentials()->has_hand_token()) {
        text += std::string(dot) + i18n::tr("已登录") + std::string(dot) + std::string(hub_url) + std::string(dot);
        text += enabled ? i18n::tr("已启用") : i18n::tr("已禁用");
    } else {
        text += std::string(dot) + i18n::tr("未登录") + std::string(dot) + std::string(hub_url);
    }
    // The way in is named where it is chosen; it is translated here, where it is shown.
    if (!path_label.empty()) text += std::string(dot) + i18n::tr(path_label);
    return text;
}

namespace {

// "正在执行：" and the label on one line, cut to in_use_label_chars characters.
std::string in_use_text(std::string_view label) {
    std::u32string kept;
    for (char32_t c : text::decode(label)) kept.push_back(text::is_control(c) ? U' ' : c);
    std::string shown = text::trimmed(text::encode(kept));
    if (text::char_count(shown) > in_use_label_chars) shown = text::first_chars(shown, in_use_label_chars - 1) + "…";
    return i18n::tr("正在执行：") + shown;
}

}  // namespace

std::string in_use_tooltip(std::string_view label) {
    return "Velto" + std::string(dot) + in_use_text(label);
}

std::string_view switch_label(bool enabled) {
    return enabled ? i18n::tr("暂停远程操控") : i18n::tr("恢复远程操控");
}

std::string window_status(const session::Session& session, bool enabled, const std::optional<std::string>& in_use) {
    if (in_use) return in_use_text(*in_use);
    if (session.credentials() && session.credentials()->has_hand_token())
        return i18n::tr("已登录") + std::string(dot) + (enabled ? i18n::tr("已启用") : i18n::tr("已禁用"));
    return i18n::tr("未登录");
}

std::string_view source_label(SwitchSource source) {
    switch (source) {
        case SwitchSource::Tray:
            return "托盘菜单";  // for the log
        case SwitchSource::Window:
            return "窗口开关";  // for the log
        case SwitchSource::StopKey:
            return "停止键";  // for the log
    }
    return "";
}

Loop::Loop(Parts parts, Clock::time_point now)
    : hub_url_(std::move(parts.hub_url)),
      session_(std::move(parts.session)),
      enabled_(parts.enabled),
      path_label_(std::move(parts.path_label)),
      tray_factory_(std::move(parts.tray_factory)),
      window_(std::move(parts.window)),
      effects_(std::move(parts.effects)),
      next_sync_(parts.sync_at_start ? now : now + sync_interval),
      signed_in_at_start_(session_.is_signed_in()),
      now_(now) {}

std::optional<Clock::time_point> Loop::wake_at() const {
    if (!quitting_) return window_back_at_ ? std::min(next_sync_, *window_back_at_) : next_sync_;
    return quit_deadline_;
}

Exit Loop::on_start() {
    refresh_tooltip();
    if (!signed_in_at_start_) return std::nullopt;
    if (auto attached = attach_tray(); !attached) {
        std::string chain = attached.error().chain();
        logger().error("{}", chain);
        std::fprintf(stderr, "%s\n", chain.c_str());
        return 1;
    }
    effects_->maybe_request_permissions();
    return std::nullopt;
}

Exit Loop::on_wakeup(Clock::time_point now) {
    if (quitting_) return 0;
    if (window_back_at_ && now >= *window_back_at_) {
        window_back_at_.reset();
        window_aside_ = false;
        if (window_) window_->step_back();
    }
    if (now + sync_early_margin >= next_sync_) {
        next_sync_ = now + sync_interval;
        request_sync();
    }
    return std::nullopt;
}

Exit Loop::on_message(app_events::TrayMsg msg, Clock::time_point now) {
    using namespace app_events::tray_msg;
    now_ = now;
    return std::visit(Overloaded{
                          [&](SyncFinished& finished) -> Exit {
                              sync_in_flight_ = false;
                              if (quitting_) return std::nullopt;
                              on_sync_finished(std::move(finished.outcome));
                              if (sync_pending_) {
                                  sync_pending_ = false;
                                  request_sync();
                              }
                              return std::nullopt;
                          },
                          [&](GoodbyeFinished&) -> Exit { return 0; },
                          [&](Frontend& frontend) -> Exit {
                              if (!quitting_) handle_frontend_event(std::move(frontend.event));
                              return std::nullopt;
                          },
                          [&](WebLoginFinished& finished) -> Exit {
                              if (!quitting_) on_web_login_finished(std::move(finished.result));
                              return std::nullopt;
                          },
                          [&](SessionRenewalFinished& finished) -> Exit {
                              if (!quitting_) on_session_renewal_finished(std::move(finished.result));
                              return std::nullopt;
                          },
                          [&](Update& update) -> Exit {
                              if (!quitting_) handle_update_outcome(std::move(update.outcome));
                              return std::nullopt;
                          },
                          [&](ShowWindow&) -> Exit {
                              if (!quitting_) show_existing_window();
                              return std::nullopt;
                          },
                          [&](OperationStarted& started) -> Exit {
                              in_use_ = std::move(started.label);
                              if (!quitting_) refresh_tooltip();
                              step_aside_for(started);
                              return std::nullopt;
                          },
                          [&](OperationEnded&) -> Exit {
                              in_use_.reset();
                              if (!quitting_) refresh_tooltip();
                              if (window_aside_) window_back_at_ = now + window_return_delay;
                              return std::nullopt;
                          },
                      },
                      msg);
}

Exit Loop::on_reopen() {
    if (!quitting_) show_existing_window();
    return std::nullopt;
}

Exit Loop::on_close_request() {
    if (session_.is_signed_in() && tray_) {
        window_->hide();
        return std::nullopt;
    }
    log::note_exit_reason("窗口已关闭");
    return 0;
}

Exit Loop::on_menu(MenuItem item, Clock::time_point now) {
    // Quitting works in every state: the window's menu and the signals come this way too.
    if (!tray_ && item != MenuItem::Quit) return std::nullopt;
    switch (item) {
        case MenuItem::Open:
            show_existing_window();
            return std::nullopt;
        case MenuItem::PauseSwitch:
            if (!quitting_) set_enabled(!enabled_, SwitchSource::Tray);
            return std::nullopt;
        case MenuItem::Quit:
            log::note_exit_reason("托盘菜单“退出”");
            return handle_quit(now);
        case MenuItem::Other:
            return std::nullopt;
    }
    return std::nullopt;
}

Exit Loop::on_icon_click() {
    if (tray_ && !quitting_) show_existing_window();
    return std::nullopt;
}

Exit Loop::on_window_switch(bool enabled) {
    if (quitting_ || enabled == enabled_)
        refresh_tooltip();  // the window's switch shows the loop's state again
    else
        set_enabled(enabled, SwitchSource::Window);
    return std::nullopt;
}

Exit Loop::on_stop_key() {
    if (quitting_) return std::nullopt;
    if (!enabled_) {
        logger().info("停止键：远程操控已经暂停");
        return std::nullopt;
    }
    set_enabled(false, SwitchSource::StopKey);
    return std::nullopt;
}

// An operation that sends input waits until the window is out of its way, so that no remote key or
// click reaches the Hand's own page; other operations go ahead at once.
void Loop::step_aside_for(app_events::tray_msg::OperationStarted& started) {
    if (!started.sends_input || !window_) {
        if (started.window_clear) started.window_clear->done();
        return;
    }
    window_aside_ = true;
    window_back_at_.reset();  // still aside from the operation before, or stepping aside now
    window_->step_aside([clear = started.window_clear] {
        if (clear) clear->done();
    });
}

void Loop::request_sync() {
    if (!session_.credentials()) return;
    if (sync_in_flight_) {
        sync_pending_ = true;
        return;
    }
    app_events::worker_job::Sync job;
    job.hub_url = hub_url_.text();
    job.credentials = *session_.credentials();
    job.enabled = enabled_;
    if (effects_->send_job(std::move(job)))
        sync_in_flight_ = true;
    else
        logger().warn("同步线程已停止，无法继续同步");
}

void Loop::on_sync_finished(Result<ops::SyncOutcome> outcome) {
    if (!outcome) return;  // the worker logs it with its cause, once while it repeats
    if (*outcome == ops::SyncOutcome::Kicked) {
        drop_sign_in_taken_offline();
        return;
    }
    refresh_tooltip();
}

// The Hub has taken this Hand offline: sign out everywhere, hold further sign-ins, tell the user.
void Loop::drop_sign_in_taken_offline() {
    effects_->delete_stored();
    forget_sign_in();
    effects_->alert(std::string(kicked_alert_text));
}

// Signs this process out and holds further sign-ins; the stored file is the caller's business.
void Loop::forget_sign_in() {
    sign_in_hold_ = true;
    session_.forget_memory();
    refresh_tooltip();
    window_->clear_session_cookie();
    window_->load(frontend::login_url(hub_url_));
}

std::string Loop::current_tooltip() const {
    return in_use_ ? in_use_tooltip(*in_use_) : tooltip(hub_url_.text(), session_, enabled_, path_label_);
}

void Loop::refresh_tooltip() {
    if (window_) window_->show_status(window_status(session_, enabled_, in_use_), enabled_);
    if (!tray_) return;
    (void)tray_->set_tooltip(current_tooltip());
    tray_->set_switch_label(switch_label(enabled_));
    tray_->set_in_use(in_use_.has_value());
}

// The user's pause switch: the worker sees it at once, the file keeps it for the next start, and a
// sync right away tells the Hub (after the running cycle, which stops at its next safe point). The
// header and the tray show the new state before any alert: an alert runs its own loop until the person
// closes it, and meanwhile they must not say remote control is on while the Hand is paused.
void Loop::set_enabled(bool enabled, SwitchSource source) {
    enabled_ = enabled;
    auto stored = effects_->set_enabled(enabled_);
    if (!stored) logger().warn("无法保存启用开关：{}", stored.error().chain());
    logger().info("{}（{}）", enabled_ ? "已在本机恢复远程操控" : "已在本机暂停远程操控", source_label(source));
    refresh_tooltip();
    request_sync();
    // A pause that would not survive a restart must not fail open silently.
    if (!stored && !enabled) effects_->alert(std::string(control::pause_not_saved_alert_text));
}

void Loop::show_existing_window() {
    nav_guard_.reset();  // the person asks for the page again: one more try
    window_->bring_forward();
    auto current = window_->url();
    if (!current) return;
    auto decision = frontend::decide_navigation(hub_url_, *current, session_.is_signed_in());
    using Kind = frontend::NavDecision::Kind;
    if (decision.kind == Kind::Redirect)
        load_by_client(decision.url);
    else if (decision.kind == Kind::Block)
        load_by_client(frontend::start_url(hub_url_, session_.is_signed_in()));
}

void Loop::load_by_client(const std::string& url) {
    bool was_stopped = nav_guard_.stopped();
    if (nav_guard_.may_reload(url, now_)) {
        window_->load(url);
        return;
    }
    if (was_stopped) return;  // said once
    logger().warn("{}", frontend::loop_notice(url, nav_guard_.last_external()));
    window_->show_notice(
        frontend::loop_notice(url, nav_guard_.last_external(), [](const char* id) { return i18n::tr(id); }));
}

Result<void> Loop::attach_tray() {
    if (tray_) return {};
    if (!tray_factory_) return fail("托盘菜单已创建");
    auto factory = std::move(tray_factory_);  // the menu and the image are used once
    auto icon = factory->build(current_tooltip());
    if (!icon) return fail(icon.error().context("无法创建系统托盘"));
    tray_ = std::move(*icon);
    tray_->set_switch_label(switch_label(enabled_));
    tray_->set_in_use(in_use_.has_value());
    return {};
}

Exit Loop::handle_quit(Clock::time_point now) {
    quitting_ = true;
    if (!session_.credentials()) return 0;
    app_events::worker_job::Goodbye job;
    job.hub_url = hub_url_.text();
    job.credentials = *session_.credentials();
    job.enabled = enabled_;
    if (!effects_->send_job(std::move(job))) return 0;
    quit_deadline_ = now + quit_grace;
    return std::nullopt;
}

// ---- Front-end events -------------------------------------------------------------------------

void Loop::handle_frontend_event(frontend::FrontendEvent event) {
    if (!window_) return;
    using namespace frontend::event;
    std::visit(Overloaded{
                   [&](LoadUrl& e) { load_by_client(e.url); },
                   [&](OpenExternal& e) { open_in_browser(e.url); },
                   [&](PageLoaded& e) { on_page_loaded(e.url); },
                   [&](InstallUpdateRequested&) { on_install_update_requested(); },
                   [&](FullscreenChanged& e) { window_->set_page_fullscreen(e.fullscreen); },
                   [&](LogoutRequested&) { handle_workspace_logout(); },
                   [&](HubRetryRequested&) { window_->load(frontend::start_url(hub_url_, session_.is_signed_in())); },
                   [&](HubAddressChanged& e) { change_hub(e.url); },
               },
               event);
}

// The user entered another Hub on the window's page for an unreachable one. A sign-in belongs to the
// Hub it was made with: it is never sent to another one, so this process forgets it (the stored one
// stays with its Hub) and the new Hub's sign-in page opens.
void Loop::change_hub(const std::string& url) {
    if (HubUrl(url) == hub_url_) {
        window_->load(frontend::start_url(hub_url_, session_.is_signed_in()));
        return;
    }
    logger().info("Hub 地址已改为：{}", url);
    hub_url_ = HubUrl(url);
    if (session_.credentials()) session_.forget_memory();
    sign_in_hold_ = false;
    refresh_tooltip();
    window_->change_hub(hub_url_);
}

void Loop::open_in_browser(const std::string& url) {
    // A page or a redirect that keeps sending us to the same address opens the browser once.
    if (!nav_guard_.may_open_external(url, now_)) return;
    if (auto opened = effects_->open_external(url); !opened)
        logger().warn("无法在浏览器打开链接：{}", opened.error().message());
}

void Loop::on_page_loaded(const std::string& url) {
    window_->apply_client_overrides();
    if (pending_update_) window_->set_update_pending(true);
    const bool signed_in = session_.is_signed_in();
    auto decision = frontend::decide_navigation(hub_url_, url, signed_in);
    using Kind = frontend::NavDecision::Kind;
    switch (decision.kind) {
        case Kind::Allow:
            // A Hub page is shown: whatever came before was no loop.
            if (auto parsed = frontend::parse_url(url); parsed && parsed->kind == frontend::UrlKind::Http)
                nav_guard_.reset();
            try_finish_web_login(url);
            try_renew_web_session(url);
            break;
        case Kind::Block:
            load_by_client(frontend::start_url(hub_url_, signed_in));
            break;
        case Kind::Redirect:
            load_by_client(decision.url);
            break;
        case Kind::OpenExternal:
            open_in_browser(decision.url);
            break;
    }
}

void Loop::try_finish_web_login(const std::string& url) {
    if (sign_in_hold_ || session_.is_signed_in() || web_login_in_flight_) return;
    auto path = frontend::url_path(url);
    if (!path || !frontend::is_workspace_path(*path)) return;
    auto cookie = window_->session_cookie();
    if (!cookie) return;
    web_login_in_flight_ = true;
    // A thread that cannot start leaves the flag set: retrying on every page load would only fail again.
    if (!effects_->start_web_login(hub_url_.text(), cookie->view())) logger().warn("无法启动网页登录线程");
}

void Loop::try_renew_web_session(const std::string& url) {
    if (sign_in_hold_ || !session_.is_signed_in() || renewal_in_flight_) return;
    auto path = frontend::url_path(url);
    if (!path || !frontend::is_login_path(*path) || !session_.credentials()) return;
    renewal_in_flight_ = true;
    if (!effects_->start_session_renewal(hub_url_.text(), *session_.credentials()))
        logger().warn("无法启动登录会话续期线程");
}

void Loop::on_web_login_finished(Result<session::Credentials> result) {
    web_login_in_flight_ = false;
    if (!result) {
        logger().warn("未能用网页登录完成本机登记：{}", result.error().outermost());
        if (auto text = login::web_sign_in_alert_text(result.error())) effects_->alert(*text);
        return;
    }
    session_.set(std::move(*result));
    sign_in_hold_ = false;
    refresh_tooltip();
    if (auto attached = attach_tray(); !attached) {
        std::string chain = attached.error().chain();
        logger().error("{}", chain);
        effects_->alert(chain);
        return;
    }
    effects_->maybe_request_permissions();
    auto current = window_->url();
    if (!current) return;
    auto path = frontend::url_path(*current);
    if (path && !frontend::is_workspace_path(*path)) window_->load(frontend::workspace_url(hub_url_));
}

void Loop::on_session_renewal_finished(Result<session::Credentials> result) {
    renewal_in_flight_ = false;
    if (!result && is_kicked(result.error())) {
        drop_sign_in_taken_offline();
        return;
    }
    if (!result) {
        logger().warn("窗口登录会话续期未完成：{}", result.error().outermost());
        return;
    }
    session_.set(std::move(*result));
    refresh_tooltip();
    if (auto injected = window_->inject_session_cookie(session_.credentials()->cookie.str()); !injected)
        logger().warn("未能把续期后的登录会话写入窗口：{}", injected.error().message());
    auto current = window_->url();
    if (!current) return;
    auto path = frontend::url_path(*current);
    if (path && frontend::is_login_path(*path)) window_->load(frontend::workspace_url(hub_url_));
}

void Loop::on_install_update_requested() {
    if (!pending_update_) {
        logger().warn("收到升级请求，但没有已校验的安装包");
        return;
    }
    logger().info("用户点击升级，开始安装 {}", pending_update_->version);
    Error failure("仅支持 Windows 安装包");  // for the log
    logger().warn("无法启动安装程序：{}", failure.chain());
    effects_->alert(i18n::marked("无法启动安装程序，当前版本保持不变。"));
}

void Loop::handle_workspace_logout() {
    std::optional<session::Credentials> kept = session_.credentials();
    forget_sign_in();
    if (!kept) {
        effects_->delete_stored();
        return;
    }
    if (!effects_->start_web_logout(hub_url_.text(), *kept)) logger().warn("无法启动退出登录线程");
}

void Loop::handle_update_outcome(app_events::UpdateOutcome outcome) {
    using namespace app_events::update_outcome;
    std::visit(Overloaded{
                   [&](Ready& ready) {
                       logger().info("新版本 {} 已下载并校验，等待用户点击侧栏升级图标安装", ready.version);
                       pending_update_ = PendingUpdate{std::move(ready.version), std::move(ready.package)};
                       if (window_) window_->set_update_pending(true);
                   },
                   [&](VerifyFailed&) { logger().warn("新版本安装包校验失败，已取消安装，当前版本保持不变"); },
                   [&](Failed& failed) { logger().warn("检查或下载更新未完成：{}", failed.error); },
                   [&](UpToDate&) {},
                   [&](Skipped&) {},
               },
               outcome);
}

}  // namespace velto::tray
