#pragma once
// The one configuration value, the Hub base URL, and the device name announced to the Hub.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "state/paths.hpp"

namespace velto::config {

// Used when no configuration file exists and VELTO_HUB_URL gives nothing usable.
inline constexpr std::string_view builtin_hub_url = "https://hub.velto.example";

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
// Reads config.toml, creating it from default_hub_url on the first start; an empty file counts as
// missing (an interrupted write of an earlier version leaves one).
Result<Loaded> load();
// Reads config.toml without ever writing it: nullopt when it is missing or empty (load would then
// write the default).
Result<std::optional<Config>> read_existing();
// Replaces config.toml as a whole, private to the user.
Result<void> save(const Config& config);

std::string default_device_name();
std::string sanitize_device_name(std::string_view text);

}  // namespace velto::config
