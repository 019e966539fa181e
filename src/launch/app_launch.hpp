#pragma once
// Finds an application from a free-form name and starts it or brings it to the front.

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "launch/launch_platform.hpp"

namespace velto::app_launch {

// The checked application name, or the sentence that refuses it.
Sentence<std::string> sanitize_query(std::string_view name);

// Brings a running application to the front or starts it, over the given desktop facilities: a
// matching window first, then the best installed application, then a program of that name on the
// search path. A sentence for the user either way.
Sentence<std::string> open_app_with(LaunchPlatform& platform, std::string_view name);

}  // namespace velto::app_launch
