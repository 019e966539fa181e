#include "app/effects.hpp"

#include "app/sign_in_threads.hpp"
#include "state/settings.hpp"

namespace velto::app {

void AppEffects::alert(const std::string& text) {
    parts_.alert(text);
}

void AppEffects::maybe_request_permissions() {
    parts_.request_permissions();
}

Result<void> AppEffects::open_external(const std::string& url) {
    return parts_.open_in_browser(url);
}

void AppEffects::delete_stored() {
    (void)session::delete_stored();
}

Result<void> AppEffects::set_enabled(bool enabled) {
    if (parts_.control) parts_.control->set_enabled(enabled);
    return settings::save(enabled);
}

bool AppEffects::send_job(app_events::WorkerJob job) {
    return parts_.jobs.send(std::move(job));
}

bool AppEffects::start_web_login(const std::string& hub_url, std::string_view cookie) {
    return app::start_web_login(hub_url, cookie, parts_.device_name, parts_.proxy);
}

bool AppEffects::start_session_renewal(const std::string& hub_url, const session::Credentials& credentials) {
    return app::start_session_renewal(hub_url, credentials, parts_.proxy);
}

bool AppEffects::start_web_logout(const std::string& hub_url, const session::Credentials& credentials) {
    return app::start_web_logout(hub_url, credentials);
}

}  // namespace velto::app
