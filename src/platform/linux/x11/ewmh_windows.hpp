#pragma once
// The application windows on an X11 screen, read from the window manager's client list, and bringing
// one of them to the front.

#include <cstdint>
#include <optional>
#include <vector>

#include "launch/app_match.hpp"

namespace velto::platform {

// The window manager's clients (_NET_CLIENT_LIST, oldest first), or without a window manager the
// mapped top-level windows, bottom first. Desktop and dock windows are left out. Title from
// _NET_WM_NAME or WM_NAME; application name and instance from WM_CLASS. None when no display opens.
std::optional<std::vector<app_launch::RunningWindow>> list_x11_windows();

// Asks the window manager to activate the window (_NET_ACTIVE_WINDOW, as a pager would), or without
// one raises and focuses it. False when no display opens or the server refused the request.
bool activate_x11_window(std::uint64_t window);

}  // namespace velto::platform
