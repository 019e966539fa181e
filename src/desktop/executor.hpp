#pragma once
// Carries out one validated action on this desktop and says what happened.

#include <string>
#include <string_view>
#include <variant>

#include "base/error.hpp"
#include "desktop/action.hpp"
#include "desktop/native.hpp"

namespace velto::desktop {

// A sentence for the user, or a screenshot.
using ExecResult = std::variant<std::string, ScreenshotPng>;

// Blocks until the action is done. Input actions check the input permission first and send nothing
// when it is refused; a screenshot checks that the screen can be read.
Sentence<ExecResult> execute(const Action& action);

// Hands the address to the desktop's default handler without waiting for it.
Sentence<void> open_url(std::string_view url);

}  // namespace velto::desktop
