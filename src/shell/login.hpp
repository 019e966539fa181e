#pragma once
// The sentence shown to the user when a sign-in fails.

#include <optional>
#include <string>

#include "base/error.hpp"

namespace velto::login {

// None for a cancelled sign-in; a fixed sentence for display-stack failures; else the error's first line.
std::optional<std::string> sign_in_alert_text(const Error& error);

}  // namespace velto::login
