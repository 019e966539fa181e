#pragma once
// The tray application's state machine: everything the main thread owns and how it reacts to
// messages, timer wake-ups, close requests, menu and icon events. It talks to the tray, the window,
// the alerts, the worker and the sign-in threads through small ports, so that it runs without a display.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_events.hpp"
#include "base/error.hpp"
#include "base/hub_url.hpp"
#include "base/i18n.hpp"
#include "frontend/navigation_guard.hpp"
#include "state/session.hpp"

namespace velto::tray {

using Clock = std::chrono::steady_clock;

inline constexpr auto sync_interval = std::chrono::seconds(10);
inline constexpr auto sync_early_margin = std::chrono::milliseconds(250);
inline constexpr auto quit_grace = std::chrono::seconds(3);
// The window comes back this long after the last input operation, so that it does not flicker between
// operations that follow each other.
inline constexpr auto window_return_delay = std::chrono::seconds(1);

inline constexpr std::string_view kicked_alert_text =
    i18n::marked("这台客户端已在网页被下线。重新打开应用并登录后即可再次连接。");

// `path_label` names the way this process operates the desktop where there is a choice (GNOME);
// empty elsewhere.
std::string tooltip(std::string_view hub_url, const session::Session& session, bool enabled,
                    std::string_view path_label = {});
// The tooltip while an operation runs: "Velto · 正在执行：" and the operation's label, on one line and
// cut to in_use_label_chars characters.
std::string in_use_tooltip(std::string_view label);
inline constexpr std::size_t in_use_label_chars = 60;

// The pause switch's menu entry: what choosing it will do.
std::string_view switch_label(bool enabled);

// The state the window's header shows: "正在执行：…" while an operation runs (cut as in the tooltip),
// otherwise "已登录 · 已启用" / "已登录 · 已禁用", or "未登录".
std::string window_status(const session::Session& session, bool enabled, const std::optional<std::string>& in_use);

// Where a change of the pause switch came from, for the log.
enum class SwitchSource { Tray, Window, StopKey };
std::string_view source_label(SwitchSource source);

class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual Result<void> set_tooltip(const std::string& text) = 0;
    virtual void set_switch_label(std::string_view label) = 0;
    // The icon with the mark that says an operation is running, or the plain one.
    virtual void set_in_use(bool in_use) = 0;
};

// Builds the icon from the menu and image prepared at start; used at most once.
class TrayFactory {
public:
    virtual ~TrayFactory() = default;
    virtual Result<std::unique_ptr<TrayIcon>> build(const std::string& tooltip) = 0;
};

// The part of the front-end window that the loop drives.
class Window {
public:
    virtual ~Window() = default;
    virtual void load(const std::string& url) = 0;
    virtual std::optional<std::string> url() = 0;
    virtual std::optional<WipedString> session_cookie() = 0;
    virtual Result<void> inject_session_cookie(const std::string& cookie) = 0;
    virtual void clear_session_cookie() = 0;
    virtual void apply_client_overrides() = 0;
    virtual void set_update_pending(bool pending) = 0;
    virtual void set_page_fullscreen(bool fullscreen) = 0;
    virtual void hide() = 0;
    // De-minimise, show, and focus when then visible.
    virtual void bring_forward() = 0;
    // The header's state line and switch.
    virtual void show_status(const std::string& text, bool enabled) = 0;
    // Out of the way of remote input while an operation sends it: `clear` is called once nothing of
    // the window can receive it (at once when it is out of sight already).
    virtual void step_aside(std::function<void()> clear) = 0;
    // Back as it was before step_aside; a window the person brought back meanwhile stays where it is.
    virtual void step_back() = 0;
    // Another Hub from now on: the window's rules follow it and it opens its sign-in page.
    virtual void change_hub(const HubUrl& hub_url) = 0;
    // A short notice in place of the page (a loop of redirects was stopped).
    virtual void show_notice(const std::string& text) = 0;
};

// Effects outside the window and the tray: alerts, the browser, the stored sign-in, threads.
class Effects {
public:
    virtual ~Effects() = default;
    virtual void alert(const std::string& text) = 0;
    virtual void maybe_request_permissions() = 0;
    virtual Result<void> open_external(const std::string& url) = 0;
    virtual void delete_stored() = 0;
    // Flips the user's switch for the worker at once and stores it in enabled.json.
    virtual Result<void> set_enabled(bool enabled) = 0;
    virtual bool send_job(app_events::WorkerJob job) = 0;
    // Each thread posts its result through the loop's proxy (the sign-out thread posts nothing).
    virtual bool start_web_login(const std::string& hub_url, std::string_view cookie) = 0;
    virtual bool start_session_renewal(const std::string& hub_url, const session::Credentials& credentials) = 0;
    virtual bool start_web_logout(const std::string& hub_url, const session::Credentials& credentials) = 0;
};

enum class MenuItem { Open, PauseSwitch, Quit, Other };

// What the binding does after an event: keep running, or end the process with this code.
using Exit = std::optional<int>;

struct PendingUpdate {
    std::string version;
    std::string package;
};

class Loop {
public:
    struct Parts {
        HubUrl hub_url = HubUrl("");
        session::Session session;
        bool enabled = true;
        std::string path_label;
        std::unique_ptr<TrayFactory> tray_factory;
        std::unique_ptr<Window> window;
        std::unique_ptr<Effects> effects;
        // The start-up left operations for later: the first sync runs at once instead of a tick later.
        bool sync_at_start = false;
    };
    Loop(Parts parts, Clock::time_point now);

    // The instant the binding should wake the loop at; nullopt while quitting without a deadline.
    std::optional<Clock::time_point> wake_at() const;

    Exit on_start();
    Exit on_wakeup(Clock::time_point now);
    Exit on_message(app_events::TrayMsg msg, Clock::time_point now);
    Exit on_reopen();
    Exit on_close_request();
    Exit on_menu(MenuItem item, Clock::time_point now);
    Exit on_icon_click();
    // The window's switch moved to `enabled`; the tray's entry and the window follow the loop's state.
    Exit on_window_switch(bool enabled);
    // The stop key: pauses, never resumes.
    Exit on_stop_key();

    // Read access for tests, the binding and the window's navigation policy.
    const session::Session& session() const { return session_; }
    bool signed_in() const { return session_.is_signed_in(); }
    bool quitting() const { return quitting_; }
    bool sign_in_hold() const { return sign_in_hold_; }
    bool sync_in_flight() const { return sync_in_flight_; }
    bool sync_pending() const { return sync_pending_; }
    bool has_tray() const { return tray_ != nullptr; }
    bool web_login_in_flight() const { return web_login_in_flight_; }
    bool renewal_in_flight() const { return renewal_in_flight_; }
    bool enabled() const { return enabled_; }
    // The label of the operation the worker is carrying out, if any.
    const std::optional<std::string>& in_use() const { return in_use_; }
    Clock::time_point next_sync() const { return next_sync_; }
    const std::optional<PendingUpdate>& pending_update() const { return pending_update_; }

private:
    void request_sync();
    void on_sync_finished(Result<ops::SyncOutcome> outcome);
    void show_existing_window();
    Result<void> attach_tray();
    Exit handle_quit(Clock::time_point now);
    void set_enabled(bool enabled, SwitchSource source);
    void step_aside_for(app_events::tray_msg::OperationStarted& started);
    // Tooltip, switch label and icon, and the window's header, from the current state.
    void refresh_tooltip();
    std::string current_tooltip() const;
    void drop_sign_in_taken_offline();
    void forget_sign_in();

    // Front-end events and the web sign-in flows.
    void handle_frontend_event(frontend::FrontendEvent event);
    // A load the loop makes by itself, unless it has become a loop of redirects.
    void load_by_client(const std::string& url);
    void handle_update_outcome(app_events::UpdateOutcome outcome);
    void on_page_loaded(const std::string& url);
    void on_web_login_finished(Result<session::Credentials> result);
    void on_session_renewal_finished(Result<session::Credentials> result);
    void on_install_update_requested();
    void handle_workspace_logout();
    void try_finish_web_login(const std::string& url);
    void try_renew_web_session(const std::string& url);
    void open_in_browser(const std::string& url);
    void change_hub(const std::string& url);

    HubUrl hub_url_;
    session::Session session_;
    bool enabled_;
    std::string path_label_;
    std::unique_ptr<TrayFactory> tray_factory_;
    std::unique_ptr<Window> window_;
    std::unique_ptr<Effects> effects_;
    std::unique_ptr<TrayIcon> tray_;
    std::optional<PendingUpdate> pending_update_;
    std::optional<std::string> in_use_;
    bool window_aside_ = false;
    std::optional<Clock::time_point> window_back_at_;
    frontend::NavigationGuard nav_guard_;

    Clock::time_point next_sync_;
    std::optional<Clock::time_point> quit_deadline_;
    bool signed_in_at_start_;
    bool quitting_ = false;
    bool sync_in_flight_ = false;
    bool sync_pending_ = false;
    bool sign_in_hold_ = false;
    bool web_login_in_flight_ = false;
    bool renewal_in_flight_ = false;
    // The time of the message being handled, for the navigation guard.
    Clock::time_point now_;
};

}  // namespace velto::tray
