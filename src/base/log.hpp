#pragma once
// One logger per module target; every line: RFC 3339 UTC time with microseconds and Z,
// the level right-aligned in five characters, then the message and its name=value fields.

#include <spdlog/logger.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velto::log {

namespace target {
inline constexpr std::string_view main = "velto_client::main";
inline constexpr std::string_view tray = "velto_client::tray";
inline constexpr std::string_view ops = "velto_client::ops";
inline constexpr std::string_view hub = "velto_client::hub";
inline constexpr std::string_view session = "velto_client::session";
inline constexpr std::string_view config = "velto_client::config";
inline constexpr std::string_view desktop = "velto_client::desktop";
inline constexpr std::string_view app_launch = "velto_client::app_launch";
inline constexpr std::string_view computer_use = "velto_client::computer_use";
inline constexpr std::string_view frontend = "velto_client::frontend";
inline constexpr std::string_view frontend_window = "velto_client::frontend_window";
inline constexpr std::string_view single_instance = "velto_client::single_instance";
inline constexpr std::string_view alert = "velto_client::alert";
inline constexpr std::string_view permissions = "velto_client::permissions";
inline constexpr std::string_view login = "velto_client::login";
}  // namespace target

// The logger of one target; usable before init (standard error only, filter "info").
spdlog::logger& get(std::string_view target);

// Per-target filter directives: "info", "velto_client::ops=debug,warn", ...
struct Filter {
    spdlog::level::level_enum fallback = spdlog::level::info;
    std::map<std::string, spdlog::level::level_enum, std::less<>> targets;
    spdlog::level::level_enum level_for(std::string_view target) const;
};
// Absent when the text does not parse.
std::optional<Filter> parse_filter(std::string_view text);

// The environment variable that holds the filter.
inline constexpr const char* filter_variable = "SPDLOG_LEVEL";

std::string format_line(std::chrono::system_clock::time_point when, spdlog::level::level_enum level,
                        std::string_view message, bool colour);

// Installs the process-wide logger: filter from the environment, colour unless NO_COLOR is
// non-empty, standard error then the log file, appended and created with mode 0600 (its folder
// 0700 when missing). Without a path, or when the file cannot be opened, standard error only.
// Fails when already installed.
Result<void> init(const std::optional<std::filesystem::path>& file_path);

// Appends one bare line (no time, no level) to the log file; nothing before init or without a file.
void append_to_file(std::string_view line);

}  // namespace velto::log
