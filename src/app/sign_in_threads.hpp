#pragma once
// The short-lived threads of the sign-in life cycle. Each works on its own copies and reports back
// only by posting to the loop (the sign-out thread reports nothing); false when it could not start.

#include <string>
#include <string_view>

#include "app/app_events.hpp"
#include "state/session.hpp"

namespace velto::app {

// "velto-hand-web-login": the page's session cookie into Hand credentials; posts WebLoginFinished.
bool start_web_login(const std::string& hub_url, std::string_view cookie, const std::string& device_name,
                     app_events::ProxyPtr proxy);

// "velto-hand-session-renew": the window's web session confirmed or renewed; posts SessionRenewalFinished.
bool start_session_renewal(const std::string& hub_url, const session::Credentials& credentials,
                           app_events::ProxyPtr proxy);

// "velto-hand-web-logout": signs out at the Hub and deletes the stored sign-in.
bool start_web_logout(const std::string& hub_url, const session::Credentials& credentials);

}  // namespace velto::app
