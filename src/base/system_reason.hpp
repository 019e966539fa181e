#pragma once
// The reasons the system gives (errno values) as sentences of our own, in Chinese, the same bytes
// whatever the locale: strerror's text follows the process's (and thread's) language, and what goes to
// the Hub or to the log file must not. The person at this computer reads them through the catalogue.

#include <string>
#include <string_view>
#include <system_error>

namespace velto::system_reason {

// The sentence for an errno value; an unknown one is named by its number ("系统错误（错误码 N）").
std::string of_errno(int err);

// The same for an error code of the generic or system category (std::filesystem's); another
// category's code is named by the category and number, never by its locale-dependent text.
std::string of(const std::error_code& code);

// The fallbacks' forms, for the catalogue.
inline constexpr std::string_view unknown_errno = "系统错误（错误码 {}）";
inline constexpr std::string_view unknown_code = "系统错误（{} 错误码 {}）";

}  // namespace velto::system_reason
