#include "state/paths.hpp"

#include <cstdlib>

#include "base/home.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace velto::paths {

namespace {

constexpr const char* app_folder = "velto-hand";

std::optional<Path> home_dir() {
    return home_folder();
}

// An XDG base directory: the variable when it holds an absolute path, else the default under home.
std::optional<Path> xdg_dir(const char* variable, const char* default_under_home) {
    if (auto value = env_text(variable); value && Path(*value).is_absolute()) return Path(*value);
    if (auto home = home_dir()) return *home / default_under_home;
    return std::nullopt;
}

Result<Path> data_file(const char* name) {
    auto dir = app_data_local_dir();
    if (!dir) dir = app_data_second_dir();
    if (!dir) return fail("找不到本机数据目录");
    return *dir / name;
}

}  // namespace

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

std::optional<Path> app_data_local_dir() {
    auto base = xdg_dir("XDG_DATA_HOME", ".local/share");
    if (!base) return std::nullopt;
    return *base / app_folder;
}

std::optional<Path> app_data_second_dir() {
    return app_data_local_dir();
}

Result<Path> config_file_path() {
    auto base = xdg_dir("XDG_CONFIG_HOME", ".config");
    if (!base) return fail("找不到本机配置目录");
    return *base / app_folder / "config.toml";
}

std::vector<Path> system_config_file_paths() {
    std::vector<Path> out;
    if (auto dirs = env_text("XDG_CONFIG_DIRS")) {
        std::string_view rest = *dirs;
        while (!rest.empty()) {
            auto colon = rest.find(':');
            Path dir(std::string(rest.substr(0, colon)));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
            if (dir.is_absolute()) out.push_back(dir / app_folder / "config.toml");
        }
    }
    if (out.empty()) out.push_back(Path("/etc/xdg") / app_folder / "config.toml");
    return out;
}

Result<Path> session_file_path() {
    return data_file("session.json");
}
Result<Path> machine_id_file_path() {
    return data_file("machine_id");
}
Result<Path> enabled_file_path() {
    return data_file("enabled.json");
}

std::optional<Path> log_file_path() {
    auto base = xdg_dir("XDG_STATE_HOME", ".local/state");
    if (!base) return std::nullopt;
    return *base / "velto-hand.log";
}

std::vector<Path> rotated_log_file_paths() {
    std::vector<Path> out;
    auto file = log_file_path();
    if (!file) return out;
    // The logger's naming: "velto-hand.log" moves to "velto-hand.1.log", then "velto-hand.2.log".
    for (std::size_t i = 1; i <= log::FileLimits{}.rotated_files; ++i)
        out.push_back(file->parent_path() / ("velto-hand." + std::to_string(i) + ".log"));
    return out;
}

std::optional<Path> state_dir() {
    auto base = xdg_dir("XDG_STATE_HOME", ".local/state");
    if (!base) return std::nullopt;
    return *base / app_folder;
}

std::optional<Path> operations_record_path() {
    auto dir = state_dir();
    if (!dir) return std::nullopt;
    return *dir / "operations.jsonl";
}

}  // namespace velto::paths
