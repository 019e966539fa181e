#pragma once
// Private to the simulator: small text and HTTP helpers shared by the route files.

#include <httplib.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "hub_sim/hub_sim.hpp"

namespace hub_sim::internal {

using Req = httplib::Request;
using Res = httplib::Response;

// ASCII lower case.
std::string lower(std::string_view s);
std::string trim(std::string_view s);
bool is_valid_utf8(std::string_view s);
std::string base64(std::string_view bytes);
// Nothing when the text is not base64.
std::optional<std::string> base64_decode(std::string_view text);

// The fields of an application/x-www-form-urlencoded body.
std::map<std::string, std::string> parse_form(std::string_view body);
// The velto_session value from a Cookie header.
std::optional<std::string> session_from_cookie_header(std::string_view header);
// Letters, digits, '.', '-' and '_' kept, anything else as '_'.
std::string safe_file_name(std::string_view name);

bool has_string(const Json& j, const char* key);
bool has_bool(const Json& j, const char* key);

void send_json(Res& res, int status, const Json& body);
// {"ok":false,"message":…} with the status.
void refuse(Res& res, int status, std::string_view message);

// The attributes of every session cookie the Hub sets.
inline const std::string cookie_attributes = "; Path=/; HttpOnly; SameSite=Lax";

}  // namespace hub_sim::internal
