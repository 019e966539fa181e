#pragma once
// Opening an address with the desktop's default handler for its scheme, through GIO.

#include <string_view>

#include "base/error.hpp"

namespace velto::platform::gio {

// Starts the handler without waiting for it; the desktop's reason otherwise, in our own words
// (error_sentence), the same whatever the locale.
Result<void> launch_default_handler(std::string_view uri);

// The same for an operation: "无法打开网页：{reason}" when it cannot be started.
Sentence<void> open_with_default_handler(std::string_view uri);

}  // namespace velto::platform::gio
