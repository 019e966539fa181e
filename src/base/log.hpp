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

// How big the log file grows before it is moved aside ("velto-hand.1.log", the older one to
// "velto-hand.2.log"), and how many moved-aside files are kept.
struct FileLimits {
    std::size_t max_bytes = 5 * 1024 * 1024;
    std::size_t rotated_files = 2;
};

// Installs the process-wide logger: filter from the environment; standard error, coloured only when
// it is a terminal and NO_COLOR is unset or empty; then the log file, plain lines always, appended
// and created with mode 0600 (its folder 0700 when missing), rotated at the limits. Without a path,
// or when the file cannot be opened, standard error only. Fails when already installed.
Result<void> init(const std::optional<std::filesystem::path>& file_path, FileLimits limits = {});

// Appends one bare line (no time, no level) to the log file; nothing before init or without a file.
void append_to_file(std::string_view line);

// Why the process is ending ("托盘菜单退出", "收到信号 SIGTERM", ...); the first reason noted is kept.
// Callable from any thread.
void note_exit_reason(std::string_view reason);
// The last line of a run: the exit code and the noted reason.
void log_exit(int code);

}  // namespace velto::log
