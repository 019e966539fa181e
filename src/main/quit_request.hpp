#pragma once
// A polite request to end (the session logging out, a service manager, Ctrl+C) before the tray loop
// watches for one itself: the handlers only note it, and the start-up ends at its next step the way
// the loop ends at any other moment (the operation under way stops and is reported, the Hub is told
// goodbye, the exit line is written).

#include <string_view>

namespace velto::quit_request {

// The exit line's reason, the same as the loop's.
inline constexpr std::string_view exit_reason = "收到结束信号（SIGTERM、SIGINT 或 SIGHUP）";

// Notes SIGTERM, SIGINT and SIGHUP from now on, until the loop installs its own handlers.
void watch();

// Whether one of them has come.
bool requested();

}  // namespace velto::quit_request
