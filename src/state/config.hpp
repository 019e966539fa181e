#pragma once
// The one configuration value, the Hub base URL, and the device name announced to the Hub.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "state/paths.hpp"

namespace velto::config {

// The address a build ships with when its packager names no Hub: it reaches nothing.
inline constexpr std::string_view placeholder_hub_url = "https://hub.velto.example";
// Used when no configuration file exists and VELTO_HUB_URL gives nothing usable: the packager's
// address (set when building), else the placeholder.
inline constexpr std::string_view builtin_hub_url = VELTO_DEFAULT_HUB_URL;
// True for the placeholder, however it is written (blanks, trailing slashes).
bool is_placeholder(std::string_view hub_url);

struct Config {
    std::string hub_url;
};

struct Loaded {
    Config config;
    paths::Path path;
};

Result<std::string> normalize_hub_url(std::string_view text);
std::string default_hub_url();
// The text of config.toml read into a configuration, its Hub URL normalized; pure, no file access.
Result<Config> parse_text(std::string_view text);
// The Hub address, first match wins: the user's config.toml; on a start without it, VELTO_HUB_URL
// (then written into the user's config.toml, where later starts find it); the administrator's
// system-wide file (see system_config_file_path); the built-in default. An empty file counts as
// missing (an interrupted write of an earlier version leaves one). The path is the file the address
// came from, or the user's file when none did.
Result<Loaded> load();
// What load would give, without writing any file.
Result<Loaded> peek();
// The user's config.toml without ever writing it: nullopt when it is missing or empty.
Result<std::optional<Config>> read_existing();
// The first system-wide configuration file in the XDG configuration folders
// ($XDG_CONFIG_DIRS, default /etc/xdg) with its path; nullopt when there is none. A file that exists
// but cannot be read is an error naming it.
Result<std::optional<Loaded>> read_system();
// Replaces the user's config.toml as a whole, private to the user.
Result<void> save(const Config& config);

std::string default_device_name();
std::string sanitize_device_name(std::string_view text);

}  // namespace velto::config
