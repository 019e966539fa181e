#pragma once
// The sentences shown to the user when a sign-in fails: the rules of which failures deserve an alert.

#include <optional>
#include <string>

#include "base/error.hpp"

namespace velto::login {

// None for a cancelled sign-in; a fixed sentence for display-stack failures; else the error's first line.
std::optional<std::string> sign_in_alert_text(const Error& error);

// After the page's own sign-in: an alert only when this computer could not be registered or saved.
std::optional<std::string> web_sign_in_alert_text(const Error& error);

}  // namespace velto::login
