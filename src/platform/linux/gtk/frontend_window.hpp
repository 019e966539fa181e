#pragma once
// The client's only window: a GTK window holding one WebKit web view that shows the Hub's web
// application, with the navigation policy, the session cookie and the page scripts in force. What
// happens in the page reaches the event loop as front-end events. Everything here runs on the UI
// thread; GTK must be usable (a display) before create is called.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/hub_url.hpp"
#include "base/wiped_string.hpp"
#include "frontend/events.hpp"
#include "platform/linux/gtk/engine_wait.hpp"
#include "platform/linux/gtk/view_recipe.hpp"

namespace velto::gtk {

using frontend::EventSink;

inline constexpr int window_width = 1280;
inline constexpr int window_height = 840;
inline constexpr int window_min_width = 800;
inline constexpr int window_min_height = 560;

// How long the window stays hidden before its web view and the engine's helper processes are let go:
// VELTO_WEBVIEW_RELEASE_SECONDS when it holds a whole number of seconds, otherwise a minute.
std::chrono::seconds release_delay_from_environment();

class FrontendWindow {
public:
    // Builds the window on the start page of the Hub (workspace when signed in, otherwise the login
    // page); a non-blank stored session value is written as the session cookie first. Once the window
    // has been hidden for release_after, the web view and the engine's processes are released; showing
    // the window builds them again on the same website data directory, with the browser-session
    // cookies of the released engine, on the page the user left.
    static Result<FrontendWindow> create(const HubUrl& hub_url, SignedInQuery signed_in,
                                         std::optional<std::string_view> stored_session, EventSink sink,
                                         std::chrono::seconds release_after = release_delay_from_environment());

    FrontendWindow(FrontendWindow&&) noexcept;
    FrontendWindow& operator=(FrontendWindow&&) noexcept;
    FrontendWindow(const FrontendWindow&) = delete;
    FrontendWindow& operator=(const FrontendWindow&) = delete;
    ~FrontendWindow();

    void load(std::string_view url);
    std::optional<std::string> url() const;

    // The session value the web view holds for the Hub, read back from its cookie store.
    std::optional<WipedString> session_cookie(const HubUrl& hub_url);
    Result<void> inject_session_cookie(const HubUrl& hub_url, std::string_view value);
    void clear_session_cookie(const HubUrl& hub_url);

    void set_update_pending(bool on);
    void apply_client_overrides();
    void set_page_fullscreen(bool on);
    // A short text in place of the page (an about:blank page, which the navigation policy lets be).
    void show_notice(std::string_view text);

    // Runs a script in the page and waits for its value as text (for callers that need an answer).
    Result<std::string> evaluate_script(std::string_view script);

    // Window management for the event loop. Closing the window never destroys it: the close
    // request goes to the handler, which decides between hiding and quitting. Cookies, the URL and
    // loads keep working while the view is released: they act on the store and on the page to come.
    void show();
    void hide();
    // Minimises the window where hiding it would lose it (no tray to bring it back); the view is
    // released as for a hidden window and built again when the window is restored.
    void minimize_instead_of_hiding();
    bool is_visible() const;
    bool is_minimized() const;
    void unminimize();
    void focus();
    // De-minimise, show, and focus when then visible.
    void bring_forward();
    // Another Hub: the web view is built again with its navigation rules and opens its start page.
    void change_hub(const HubUrl& hub_url);
    void set_close_request_handler(std::function<void()> handler);

    // The header bar: the person moves the switch (`on_switch` gets its new position) or chooses "退出".
    void set_header_handlers(std::function<void(bool enabled)> on_switch, std::function<void()> on_quit);
    // The Hand's state in the header (and as the window's icon name, which task bars show for a
    // minimised window) and the switch's position.
    void show_status(const std::string& status, bool enabled);

    // Out of the way of remote input: hidden (when something can bring it back) or minimised; `clear`
    // once it is. Until step_back the page takes no input and the header's controls no keyboard focus,
    // so a window the person brings back meanwhile still keeps remote keys and clicks out of the page.
    void step_aside(bool hide, std::function<void()> clear);
    // Shown (and focused) again as before step_aside, unless the person hid or brought it back meanwhile.
    void step_back();

    // The underlying GtkWindow, for the platform glue and tests.
    void* native_window() const;

private:
    struct Parts;
    explicit FrontendWindow(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};

}  // namespace velto::gtk
