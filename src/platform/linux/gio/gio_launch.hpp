#pragma once
// Starting applications on a Linux desktop: desktop entries through GIO, and finding bare programs on
// the search path (process::spawn_detached starts those). Nothing started here is waited for.

#include <filesystem>
#include <optional>
#include <string_view>

#include "base/error.hpp"

namespace velto::platform {

// Starts the application a desktop entry file describes.
Result<void> launch_desktop_entry(const std::filesystem::path& file);

// The executable regular file called `name` in the absolute folders of `search_path` (a PATH value),
// first folder first. Names holding a slash and relative folders (a remote name must not pick up
// whatever lies in the working folder) are never considered.
std::optional<std::filesystem::path> find_program_in(std::string_view name, std::string_view search_path);
// The same over $PATH, or the system's default search path when PATH is unset.
std::optional<std::filesystem::path> find_program(std::string_view name);

}  // namespace velto::platform
