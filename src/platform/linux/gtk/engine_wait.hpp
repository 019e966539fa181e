#pragma once

#include <chrono>

namespace velto::gtk {

// How long a blocking read of the web engine (cookies, script results) may take.
inline constexpr std::chrono::milliseconds engine_wait_limit{5000};

}  // namespace velto::gtk
