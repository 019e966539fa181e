#pragma once
// Facts about this product that several layers state: the version it announces and the name of
// the Hub's web session cookie.

#include <string_view>

namespace velto::product {

inline constexpr std::string_view client_version = VELTO_CLIENT_VERSION;
inline constexpr std::string_view session_cookie_name = "velto_session";

}  // namespace velto::product
