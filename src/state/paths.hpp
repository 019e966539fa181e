#pragma once
// Where every local file lives. These functions build paths only; none touches the file system.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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
// velto-hand/config.toml in each of the system-wide configuration folders, most important first:
// $XDG_CONFIG_DIRS (absolute entries only), /etc/xdg when it is unset or gives none.
std::vector<Path> system_config_file_paths();
Result<Path> session_file_path();
Result<Path> machine_id_file_path();
Result<Path> enabled_file_path();
std::optional<Path> log_file_path();
// The log file's older parts, which the logger's rotation moved aside: newest first.
std::vector<Path> rotated_log_file_paths();
// <per-user state location>/velto-hand: the client's own records beside the log file.
std::optional<Path> state_dir();
// The local record of carried-out operations, state_dir()/operations.jsonl.
std::optional<Path> operations_record_path();

}  // namespace velto::paths
