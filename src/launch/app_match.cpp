#include "launch/app_match.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "launch/qmt.hpp"

namespace velto::app_launch {

namespace {

// Names people use for the same application, in the order they are tried.
const std::vector<std::vector<std::string_view>>& alias_groups() {
    static const std::vector<std::vector<std::string_view>> groups = {
        {"微信", "wechat", "weixin"},
        {"企业微信", "wecom", "wechat work", "wxwork"},
        {"钉钉", "dingtalk", "ding ding"},
        {"qq"},
        {"腾讯会议", "tencent meeting", "voov"},
        {"chrome", "google chrome", "谷歌浏览器"},
        {"edge", "microsoft edge", "微软浏览器"},
        {"firefox", "mozilla firefox", "火狐"},
        {"safari"},
        {"word", "microsoft word", "winword"},
        {"excel", "microsoft excel"},
        {"powerpoint", "microsoft powerpoint", "ppt"},
        {"outlook", "microsoft outlook"},
        {"vs code", "visual studio code", "vscode", "code"},
        {"记事本", "notepad"},
        {"qmt", "miniqmt", "mini qmt", "迅投", "迅投qmt", "迅投 QMT"},
        {"计算器", "calculator", "calc"},
        {"邮件", "mail"},
        {"访达", "finder"},
        {"终端", "terminal"},
    };
    return groups;
}

const std::vector<std::vector<std::string>>& normalized_alias_groups() {
    static const std::vector<std::vector<std::string>> groups = [] {
        std::vector<std::vector<std::string>> out;
        for (const auto& group : alias_groups()) {
            auto& keys = out.emplace_back();
            for (auto name : group) keys.push_back(normalize_key(name));
        }
        return out;
    }();
    return groups;
}

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != haystack.npos;
}

void push_unique(std::vector<std::string>& list, std::string value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

int name_score(const std::string& n, const std::string& key, const std::string& stem) {
    if (key == n || stem == n) return 100;
    if (key.starts_with(n) || stem.starts_with(n)) return 80;
    if (contains(key, n) || contains(stem, n)) return 60;
    if (contains(n, key) && text::char_count(key) > 1) return 50;
    return 0;
}

std::string file_name_text(const std::optional<std::filesystem::path>& path) {
    if (!path) return {};
    return text::to_valid_utf8(path->filename().string());
}

bool is_qmt_target(const LaunchTarget& target) {
    for (const auto& name : expand_aliases(target.query))
        if (contains(name, "qmt") || contains(name, "迅投")) return true;
    std::string display_key = normalize_key(target.display_name);
    if (contains(display_key, "qmt") || contains(display_key, "迅投")) return true;
    if (qmt::looks_like_qmt_title(target.display_name) || qmt::looks_like_qmt_process(target.display_name)) return true;
    return qmt::looks_like_qmt_process(file_name_text(target.app_path)) ||
           qmt::looks_like_qmt_process(file_name_text(target.entry_path));
}

bool app_name_matches(const std::vector<std::string>& names, std::string_view app_name) {
    std::string app_key = normalize_key(app_name);
    if (app_key.empty()) return false;
    std::string app_stem = file_stem_key(app_name);
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
        return text::char_count(n) > 1 && (n == app_key || n == app_stem || file_stem_key(n) == app_stem);
    });
}

}  // namespace

std::string normalize_key(std::string_view input) {
    std::string joined;
    bool pending_space = false;
    for (char32_t c : text::decode(text::trim(input))) {
        // U+3000 is White_Space already, so it splits words like any other blank.
        if (text::is_white_space(c)) {
            pending_space = true;
            continue;
        }
        if (pending_space && !joined.empty()) joined.push_back(' ');
        pending_space = false;
        text::append_utf8(joined, c);
    }
    return text::unicode_lower(joined);
}

std::string file_stem_key(std::string_view input) {
    std::string key = normalize_key(input);
    if (auto slash = key.find_last_of("/\\"); slash != std::string::npos) key.erase(0, slash + 1);
    while (key.ends_with(".exe")) key.resize(key.size() - 4);
    return key;
}

std::vector<std::string> expand_aliases(std::string_view query) {
    std::string key = normalize_key(query);
    if (key.empty()) return {};
    std::vector<std::string> names{key};
    for (const auto& group : normalized_alias_groups()) {
        if (std::find(group.begin(), group.end(), key) == group.end()) continue;
        for (const auto& name : group) push_unique(names, name);
    }
    return names;
}

std::optional<std::string> path_stem(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    if (name.empty() || name == "..") return std::nullopt;
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

std::optional<std::string> path_extension(const std::filesystem::path& path) {
    std::string name = path.filename().string();
    if (name.empty() || name == "..") return std::nullopt;
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

int entry_score(const std::vector<std::string>& names, const AppEntry& entry) {
    std::vector<std::string> keys{normalize_key(entry.name)};
    for (const auto& other : entry.other_names) keys.push_back(normalize_key(other));
    std::string stem;
    if (auto raw = path_stem(entry.path); raw && text::is_valid_utf8(*raw)) stem = normalize_key(*raw);

    int best = 0;
    for (const auto& n : names) {
        if (n.empty()) continue;
        for (const auto& key : keys) best = std::max(best, name_score(n, key, stem));
    }
    return best;
}

std::optional<AppEntry> pick_best(std::string_view query, const std::vector<AppEntry>& entries) {
    auto names = expand_aliases(query);
    if (names.empty()) return std::nullopt;
    const AppEntry* best = nullptr;
    int best_score = 0;
    for (const auto& entry : entries) {
        int score = entry_score(names, entry);
        if (score > best_score) {  // strictly greater: the earlier entry keeps a tie
            best = &entry;
            best_score = score;
        }
    }
    if (best == nullptr) return std::nullopt;
    return *best;
}

LaunchTarget make_target(std::string_view query, const std::optional<AppEntry>& best) {
    LaunchTarget target;
    target.query = std::string(query);
    target.display_name = best ? best->name : std::string(query);
    if (best) {
        target.entry_path = best->path;
        auto ext = path_extension(best->path);
        if (ext) {
            std::string lower = text::ascii_lower(*ext);
            if (lower == "app" || lower == "exe") target.app_path = best->path;
        }
        // A desktop entry's windows usually carry its declared class or its file name as their class.
        if (!best->window_class.empty()) target.window_names.push_back(best->window_class);
        if (ext == "desktop") {
            if (auto stem = path_stem(best->path); stem && text::is_valid_utf8(*stem))
                target.window_names.push_back(*stem);
        }
    }
    return target;
}

std::optional<int> score_running(const LaunchTarget& target, const RunningWindow& window) {
    if (is_qmt_target(target) &&
        (qmt::looks_like_qmt_title(window.title) || qmt::looks_like_qmt_process(window.app_name) ||
         qmt::looks_like_qmt_process(window.app_instance)))
        return 80;

    auto names = expand_aliases(target.query);
    if (auto display_key = normalize_key(target.display_name); !display_key.empty())
        push_unique(names, std::move(display_key));
    for (const auto& extra : target.window_names)
        if (auto key = normalize_key(extra); !key.empty()) push_unique(names, std::move(key));

    if (app_name_matches(names, window.app_name) || app_name_matches(names, window.app_instance)) return 70;
    return std::nullopt;
}

std::optional<std::size_t> choose_window(const LaunchTarget& target, const std::vector<RunningWindow>& windows) {
    std::optional<std::size_t> chosen;
    int chosen_score = 0;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const auto& window = windows[i];
        if (text::is_blank(window.title) && text::is_blank(window.app_name) && text::is_blank(window.app_instance))
            continue;
        auto score = score_running(target, window);
        if (score && (!chosen || *score >= chosen_score)) {  // ">=": the later window wins a tie
            chosen = i;
            chosen_score = *score;
        }
    }
    return chosen;
}

std::optional<ChosenWindow> choose_running(std::string_view query, const std::optional<AppEntry>& best,
                                           const std::vector<RunningWindow>& windows) {
    if (best && entry_score(expand_aliases(query), *best) < 100) {
        auto own = make_target(query, std::nullopt);
        if (auto chosen = choose_window(own, windows)) return ChosenWindow{*chosen, own.display_name};
    }
    auto target = make_target(query, best);
    if (auto chosen = choose_window(target, windows)) return ChosenWindow{*chosen, target.display_name};
    return std::nullopt;
}

}  // namespace velto::app_launch
