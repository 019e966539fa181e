#pragma once
// The desktop this process drives, picked once at start.

#include <memory>

#include "app/desktop_choice.hpp"

namespace velto::app {

// The backend of this session's desktop.
std::shared_ptr<const DesktopChoice> choose_desktop();

}  // namespace velto::app
