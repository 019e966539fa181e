#pragma once
// Reading the Hub's web session cookie from the Set-Cookie headers of an answer.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "hub/http.hpp"

namespace velto::hub {

// The first usable session cookie among the Set-Cookie values, in the order received, decoded
// with percent_decode_min. Values that are not visible ASCII, have no "=", carry another name
// or an empty value are passed over.
std::optional<std::string> read_session_cookie(const std::vector<std::string>& set_cookie_values);
std::optional<std::string> read_session_cookie(const http::Response& response);

// Turns "%XX" (two hex digits, either case) into that byte and keeps everything else, "+"
// included; the bytes are then read as UTF-8 with invalid sequences replaced by U+FFFD.
std::string percent_decode_min(std::string_view text);

}  // namespace velto::hub
