#include "app/sign_in_threads.hpp"

#include "base/threads.hpp"
#include "base/wiped_string.hpp"
#include "ops/sign_in.hpp"

namespace velto::app {

using namespace app_events;

bool start_web_login(const std::string& hub_url, std::string_view cookie, const std::string& device_name,
                     ProxyPtr proxy) {
    return threads::spawn_detached(
        "velto-hand-web-login", [hub_url, cookie = WipedString(cookie), device_name, proxy = std::move(proxy)] {
            (void)proxy->post(
                tray_msg::WebLoginFinished{ops::sign_in_from_session_cookie(hub_url, cookie.view(), device_name)});
        });
}

bool start_session_renewal(const std::string& hub_url, const session::Credentials& credentials, ProxyPtr proxy) {
    return threads::spawn_detached(
        "velto-hand-session-renew",
        [hub_url, credentials = session::Credentials(credentials), proxy = std::move(proxy)]() mutable {
            auto status = ops::ensure_client_session(hub_url, credentials);
            Result<session::Credentials> result =
                status ? Result<session::Credentials>(std::move(credentials)) : std::unexpected(status.error());
            (void)proxy->post(tray_msg::SessionRenewalFinished{std::move(result)});
        });
}

bool start_web_logout(const std::string& hub_url, const session::Credentials& credentials) {
    return threads::spawn_detached("velto-hand-web-logout",
                                   [hub_url, credentials] { ops::sign_out_client(hub_url, credentials); });
}

}  // namespace velto::app
