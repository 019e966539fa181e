#include "state/config.hpp"

#include <fmt/format.h>
#include <sys/wait.h>
#include <toml++/toml.h>

#include <array>
#include <cstdio>
#include <sstream>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace velto::config {

namespace {

bool is_forbidden_url_char(char32_t c) {
    return text::is_control(c) || text::is_white_space(c);
}

std::string toml_document(const Config& config) {
    toml::table table{{"hub_url", config.hub_url}};
    std::ostringstream out;
    out << table << '\n';
    return out.str();
}

// Any other key is ignored; a key given twice is a syntax error of the reader.
Result<Config> parse_config(std::string_view text) {
    toml::table table;
    try {
        table = toml::parse(text);
    } catch (const toml::parse_error& err) {
        const auto& at = err.source().begin;
        return fail(fmt::format("{} (第 {} 行第 {} 列)", err.description(), at.line, at.column));
    }
    const toml::node* value = table.get("hub_url");
    if (value == nullptr) return fail("配置文件缺少 hub_url");
    if (!value->is_string()) return fail("配置文件的 hub_url 不是字符串");
    return Config{value->value<std::string>().value_or("")};
}

// An empty file is what an interrupted write of earlier versions left behind: it counts as missing,
// so the next start writes the default again instead of failing until the user repairs it.
bool is_missing_or_empty(const paths::Path& path) {
    std::error_code ec;
    auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::exists(status)) return true;
    return std::filesystem::is_regular_file(status) && std::filesystem::file_size(path, ec) == 0 && !ec;
}

// Runs "hostname" from PATH and returns its standard output when it exits with status 0.
std::optional<std::string> run_hostname() {
    std::FILE* pipe = ::popen("hostname 2>/dev/null", "r");
    if (pipe == nullptr) return std::nullopt;
    std::string output;
    std::array<char, 256> chunk{};
    while (std::size_t n = std::fread(chunk.data(), 1, chunk.size(), pipe)) output.append(chunk.data(), n);
    int status = ::pclose(pipe);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text::to_valid_utf8(output);
}

}  // namespace

Result<std::string> normalize_hub_url(std::string_view input) {
    std::string_view url = text::trim(input);
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    if (url.empty()) return fail("Hub 地址不能为空");
    if (!url.starts_with("https://") && !url.starts_with("http://"))
        return fail("Hub 地址须以 https:// 或 http:// 开头");
    for (char32_t c : text::decode(url))
        if (is_forbidden_url_char(c)) return fail("Hub 地址含有非法字符");
    return std::string(url);
}

std::string default_hub_url() {
    if (auto value = paths::env_text("VELTO_HUB_URL"))
        if (auto normalized = normalize_hub_url(*value)) return *normalized;
    return std::string(builtin_hub_url);
}

Result<Config> parse_text(std::string_view text) {
    if (!text::is_valid_utf8(text)) return fail("配置文件不是有效的 UTF-8 文本");
    auto config = parse_config(text);
    if (!config) return fail(config.error());
    auto normalized = normalize_hub_url(config->hub_url);
    if (!normalized) return fail(normalized.error());
    config->hub_url = std::move(*normalized);
    return config;
}

bool is_placeholder(std::string_view hub_url) {
    auto normalized = normalize_hub_url(hub_url);
    return normalized && *normalized == placeholder_hub_url;
}

Result<void> save(const Config& config) {
    auto path = paths::config_file_path();
    if (!path) return fail(path.error());
    return files::write_private_file(*path, toml_document(config));
}

Result<std::optional<Config>> read_existing() {
    auto path = paths::config_file_path();
    if (!path) return fail(path.error());
    if (is_missing_or_empty(*path)) return std::optional<Config>();

    // The user's own file may be a link (dotfile managers keep it elsewhere): it is followed, never
    // waited on, and left where it is.
    auto text = files::read_shared_file(*path);
    if (!text) {
        // No file at all (a FIFO, a device, a folder, or one far too large): nothing of ours can be in it,
        // so the start goes on as without it. A file that could not be read is an error, as it was.
        std::error_code ec;
        const bool a_file = std::filesystem::is_regular_file(*path, ec) &&
                            std::filesystem::file_size(*path, ec) <= files::max_read_bytes && !ec;
        if (a_file) return fail(text.error());
        log::get(log::target::config).warn("配置文件无法读取，按没有该文件处理：{}", text.error().chain());
        return std::optional<Config>();
    }
    auto config = parse_text(*text);
    if (!config) return fail(config.error());
    return std::optional<Config>(std::move(*config));
}

Result<std::optional<Loaded>> read_system() {
    for (const auto& path : paths::system_config_file_paths()) {
        if (is_missing_or_empty(path)) continue;
        auto text = files::read_shared_file(path);
        auto config = text ? parse_text(*text) : Result<Config>(fail(text.error()));
        if (!config) return fail(Error(path.string(), config.error()));
        return std::optional<Loaded>(Loaded{std::move(*config), path});
    }
    return std::optional<Loaded>();
}

namespace {

// The address as load finds it; with `write`, a first start's VELTO_HUB_URL is kept in the user's file.
Result<Loaded> resolve(bool write) {
    auto path = paths::config_file_path();
    if (!path) return fail(path.error());
    auto existing = read_existing();
    if (!existing) return fail(existing.error());
    if (*existing) return Loaded{std::move(**existing), *path};

    // The user's own choice on the first start is kept in the user's file.
    if (auto from_environment = paths::env_text("VELTO_HUB_URL")) {
        if (auto normalized = normalize_hub_url(*from_environment)) {
            Config config{std::move(*normalized)};
            if (!write) return Loaded{std::move(config), *path};
            if (auto written = save(config); !written) return fail(written.error());
            return Loaded{std::move(config), *path};
        }
    }
    // The administrator's or the packager's address is read on every start and never copied, so
    // that a later change there reaches every user who has not chosen one.
    auto system = read_system();
    if (!system) return fail(system.error());
    if (*system) return std::move(**system);
    return Loaded{Config{std::string(builtin_hub_url)}, *path};
}

}  // namespace

Result<Loaded> load() {
    return resolve(true);
}

Result<Loaded> peek() {
    return resolve(false);
}

std::string sanitize_device_name(std::string_view input) {
    std::u32string kept;
    for (char32_t c : text::decode(input))
        if (!text::is_control(c)) kept.push_back(c);
    std::string name = text::first_chars(text::trim(text::encode(kept)), 80);
    return name.empty() ? std::string("Hand") : name;
}

std::string default_device_name() {
    for (const char* variable : {"COMPUTERNAME", "HOSTNAME"})
        if (auto value = paths::env_text(variable); value && !text::is_blank(*value))
            return sanitize_device_name(*value);
    if (auto output = run_hostname(); output && !text::is_blank(*output)) return sanitize_device_name(*output);
    return "Hand";
}

}  // namespace velto::config
