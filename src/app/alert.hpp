#pragma once
// What the app needs of alerts: show one sentence to the user and wait until it is closed.

#include <functional>
#include <string_view>

namespace velto::app {

inline constexpr std::string_view alert_title = "Velto";

// Shows the text in a modal alert titled alert_title; the platform supplies it at start-up.
using Alert = std::function<void(std::string_view text)>;

}  // namespace velto::app
