#pragma once
// Where every local file lives. These functions build paths only; none touches the file system.

#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace velto::paths {

using Path = std::filesystem::path;

// An environment variable read as Unicode text; a value that is not valid UTF-8 counts as unset.
std::optional<std::string> env_text(const char* name);

// <per-user data location>/velto-hand; absent without a home directory.
std::optional<Path> app_data_local_dir();
// The platform's other per-user data location (the same place on this platform).
std::optional<Path> app_data_second_dir();

Result<Path> config_file_path();
Result<Path> session_file_path();
Result<Path> machine_id_file_path();
Result<Path> enabled_file_path();
std::optional<Path> log_file_path();

}  // namespace velto::paths
