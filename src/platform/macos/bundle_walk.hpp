#pragma once
// Installed applications on macOS: the bundles of the application folders. Pure file-system work,
// so it is built and tested everywhere.

#include <filesystem>
#include <optional>
#include <vector>

#include "launch/app_match.hpp"

namespace velto::platform::macos {

// The application folders: /Applications, /System/Applications and ~/Applications when home is known.
std::vector<std::filesystem::path> bundle_roots(const std::optional<std::filesystem::path>& home);
// The application bundles under the given roots, in order.
std::vector<app_launch::AppEntry> discover_bundle_entries(const std::vector<std::filesystem::path>& roots);
// The same under bundle_roots() of the current user's home.
std::vector<app_launch::AppEntry> discover_bundle_entries();

}  // namespace velto::platform::macos
