#pragma once
// The loop's effects outside the window and the tray, composed from the platform's alert and
// browser, the worker's channel and the sign-in threads.

#include <functional>
#include <string>

#include "app/alert.hpp"
#include "app/tray_loop.hpp"
#include "app/worker.hpp"
#include "state/user_control.hpp"

namespace velto::app {

struct EffectParts {
    Alert alert;
    std::function<Result<void>(const std::string& url)> open_in_browser;
    std::function<void()> request_permissions;
    worker::JobSender jobs;
    app_events::ProxyPtr proxy;
    std::string device_name;
    std::shared_ptr<control::UserControl> control;
};

class AppEffects final : public tray::Effects {
public:
    explicit AppEffects(EffectParts parts) : parts_(std::move(parts)) {}

    void alert(const std::string& text) override;
    void maybe_request_permissions() override;
    Result<void> open_external(const std::string& url) override;
    void delete_stored() override;
    Result<void> set_enabled(bool enabled) override;
    bool send_job(app_events::WorkerJob job) override;
    bool start_web_login(const std::string& hub_url, std::string_view cookie) override;
    bool start_session_renewal(const std::string& hub_url, const session::Credentials& credentials) override;
    bool start_web_logout(const std::string& hub_url, const session::Credentials& credentials) override;

private:
    EffectParts parts_;
};

}  // namespace velto::app
