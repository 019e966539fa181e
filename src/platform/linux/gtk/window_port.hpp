#pragma once
// The front-end window as the tray loop drives it, bound to the Hub it shows.

#include <memory>
#include <string>

#include "app/tray_loop.hpp"
#include "platform/linux/gtk/frontend_window.hpp"
#include "platform/linux/gtk/tray_host.hpp"

namespace velto::gtk {

class WindowPort final : public tray::Window {
public:
    WindowPort(gtk::FrontendWindow window, HubUrl hub_url, std::shared_ptr<TrayHost> tray_host)
        : window_(std::move(window)), hub_url_(std::move(hub_url)), tray_host_(std::move(tray_host)) {}
    void load(const std::string& url) override { window_.load(url); }
    std::optional<std::string> url() override { return window_.url(); }
    std::optional<WipedString> session_cookie() override { return window_.session_cookie(hub_url_); }
    Result<void> inject_session_cookie(const std::string& cookie) override {
        return window_.inject_session_cookie(hub_url_, cookie);
    }
    void clear_session_cookie() override { window_.clear_session_cookie(hub_url_); }
    void apply_client_overrides() override { window_.apply_client_overrides(); }
    void set_update_pending(bool pending) override { window_.set_update_pending(pending); }
    void set_page_fullscreen(bool fullscreen) override { window_.set_page_fullscreen(fullscreen); }
    // A hidden window comes back through the tray icon; with no panel to show the icon, the window
    // is minimised instead so that the task bar can still bring it back.
    void hide() override;
    void bring_forward() override { window_.bring_forward(); }
    void show_status(const std::string& text, bool enabled) override { window_.show_status(text, enabled); }
    // Hidden where the tray can bring it back, otherwise minimised, as for a close request.
    void step_aside(std::function<void()> clear) override;
    void step_back() override { window_.step_back(); }
    void change_hub(const HubUrl& hub_url) override {
        hub_url_ = hub_url;
        window_.change_hub(hub_url);
    }
    void show_notice(const std::string& text) override { window_.show_notice(text); }

private:
    bool can_hide() const;

    gtk::FrontendWindow window_;
    HubUrl hub_url_;
    std::shared_ptr<TrayHost> tray_host_;
};

}  // namespace velto::gtk
