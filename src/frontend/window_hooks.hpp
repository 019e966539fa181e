#pragma once
// What the window does with the web view's reports, apart from the web view itself: navigation and
// new-window decisions, script messages and the session cookie text. Results reach the event loop
// as front-end events posted to the sink.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/hub_url.hpp"
#include "base/product.hpp"
#include "base/wiped_string.hpp"
#include "frontend/events.hpp"

namespace velto::frontend {

using product::session_cookie_name;
inline constexpr long session_cookie_max_age = 315360000;  // ten years

// Navigation handler: true lets the navigation go on; Redirect and OpenExternal become events.
bool decide_and_emit(const HubUrl& hub_url, std::string_view target, bool signed_in, const EventSink& sink);
// New-window handler: always false, the client never opens a second window.
bool handle_new_window(const HubUrl& hub_url, std::string_view target, bool signed_in, const EventSink& sink);
// Script message handler: the upgrade request is tested first, then sign-out, then fullscreen.
void handle_script_message(std::string_view message, const EventSink& sink);

// Secure only for a Hub reached over "https://" (exact, after trimming).
bool session_cookie_secure(const HubUrl& hub_url);
// The Set-Cookie text for the session value (trimmed), or, with expire, the text that removes it.
// A blank value, or one that would add attributes of its own, gives "登录会话无效".
Result<WipedString> session_cookie_header(const HubUrl& hub_url, std::string_view value);
WipedString expired_session_cookie_header(const HubUrl& hub_url);

struct CookieEntry {
    std::string name;
    WipedString value;
};
// The first "velto_session" cookie whose value is not blank, trimmed.
std::optional<WipedString> pick_session_cookie(const std::vector<CookieEntry>& cookies);

}  // namespace velto::frontend
