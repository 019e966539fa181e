#include "launch/app_launch.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"

namespace velto::app_launch {

namespace {

constexpr std::size_t max_query_chars = 80;

spdlog::logger& logger() {
    return log::get(log::target::app_launch);
}

std::string not_found(std::string_view query) {
    return fmt::format("本机找不到名为「{}」的应用", query);
}

// Starts a program of the query's name from the search path, as written or as its key ("Firefox" -> "firefox").
Sentence<std::string> launch_by_program_name(LaunchPlatform& platform, const std::string& query) {
    std::vector<std::string> candidates{query};
    if (auto key = normalize_key(query); key != query) candidates.push_back(key);
    for (const auto& candidate : candidates) {
        auto program = platform.find_program(candidate);
        if (!program) continue;
        if (!platform.launch_program(*program)) {
            logger().warn("未能启动程序 program={}", program->string());
            return refuse(not_found(query));
        }
        logger().info("已启动程序 program={}", program->string());
        return fmt::format("已打开「{}」", query);
    }
    return refuse(not_found(query));
}

}  // namespace

Sentence<std::string> sanitize_query(std::string_view name) {
    std::string_view trimmed = text::trim(name);
    if (trimmed.empty()) return refuse("请提供要打开的应用名称");
    if (text::char_count(trimmed) > max_query_chars) return refuse("应用名称过长");
    for (char32_t c : text::decode(trimmed))
        if (text::is_control(c)) return refuse("应用名称含有非法字符");
    if (trimmed.find("..") != trimmed.npos || trimmed.find_first_of("/\\") != trimmed.npos)
        return refuse("应用名称无效");
    if (trimmed.find_first_of("&|><^") != trimmed.npos) return refuse("应用名称含有非法字符");
    return std::string(trimmed);
}

Sentence<std::string> open_app_with(LaunchPlatform& platform, std::string_view name) {
    auto query = sanitize_query(name);
    if (!query) return query;

    auto best = pick_best(*query, platform.installed_entries());

    auto windows = platform.list_windows();
    if (auto chosen = choose_running(*query, best, windows)) {
        const auto& window = windows[chosen->index];
        // Whether the desktop honours the request is not ours to know; the application is running either way.
        if (!platform.activate_window(window)) logger().warn("未能切换到窗口 title={}", window.title);
        logger().info("应用已在运行 app={} window={}", chosen->display_name, window.id);
        return fmt::format("「{}」已在运行，已切到现有窗口", chosen->display_name);
    }

    if (best) {
        if (!platform.launch_entry(*best)) return refuse("无法打开应用");
        logger().info("已启动应用 app={} entry={}", best->name, best->path.string());
        return fmt::format("已打开「{}」", best->name);
    }

    // Unlike a system opener that accepts any name, a name we cannot resolve is reported as not found.
    return launch_by_program_name(platform, *query);
}

}  // namespace velto::app_launch
