#pragma once
// The sign-in life cycle against the Hub: turning the page's session cookie into Hand credentials,
// keeping the window's web session alive, signing out, and the offline heartbeat on quit.
// Every call is blocking and makes its own Hub client; none of them shows anything to the user.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "ops/messages.hpp"
#include "ops/renew_status.hpp"
#include "state/session.hpp"

namespace velto::ops {

// Asks the Hub who owns the cookie, registers this computer under device_name and saves session.json.
Result<session::Credentials> sign_in_from_session_cookie(const std::string& hub_url, std::string_view cookie_value,
                                                         std::string_view device_name);

// Registers the Hand and obtains a client-owned web session; saving is the caller's task.
Result<void> complete_login(const std::string& hub_url, session::Credentials& credentials,
                            std::string_view device_name);

// Keeps the stored cookie when the Hub still accepts it, otherwise issues and saves a new one.
// A Hand taken offline gives the Kicked error.
Result<RenewStatus> ensure_client_session(const std::string& hub_url, session::Credentials& credentials);

// Signs out at the Hub (web session, then Hand) and deletes session.json; every failure is only logged.
void sign_out_client(const std::string& hub_url, const session::Credentials& credentials);

// Tells the Hub this Hand goes offline; failures are logged, a taken-offline answer is dropped.
void goodbye(const std::string& hub_url, const session::Session& session, bool enabled);

}  // namespace velto::ops
