#include "launch/app_walk.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace velto::app_launch {

namespace fs = std::filesystem;

namespace {

bool has_extension(const fs::path& path, const std::vector<std::string>& extensions) {
    auto ext = path_extension(path);
    if (!ext) return false;
    std::string lower = text::ascii_lower(*ext);
    return std::any_of(extensions.begin(), extensions.end(),
                       [&](const std::string& wanted) { return text::ascii_lower(wanted) == lower; });
}

}  // namespace

void walk(const fs::path& folder, const std::vector<std::string>& extensions, std::vector<AppEntry>& entries,
          int depth) {
    if (depth > max_walk_depth || entries.size() > soft_entry_limit) return;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& path = it->path();
        std::string name = text::to_valid_utf8(path.filename().string());
        std::error_code status_error;
        if (fs::is_directory(path, status_error)) {  // follows symbolic links
            if (name.size() > 3 && name.ends_with(".app")) {
                // A bundle is one application; what is inside it is not.
                while (name.ends_with(".app")) name.resize(name.size() - 4);
                entries.push_back(AppEntry{.name = name, .path = path, .other_names = {}, .window_class = {}});
            } else if (!name.starts_with('.')) {
                walk(path, extensions, entries, depth + 1);
            }
            continue;
        }
        if (!has_extension(path, extensions)) continue;
        auto stem = path_stem(path);
        entries.push_back(AppEntry{.name = stem && text::is_valid_utf8(*stem) ? *stem : name,
                                   .path = path,
                                   .other_names = {},
                                   .window_class = {}});
    }
}

std::vector<AppEntry> discover_entries(const std::vector<fs::path>& roots, const std::vector<std::string>& extensions) {
    std::vector<AppEntry> entries;
    for (const auto& root : roots) walk(root, extensions, entries, 0);
    return entries;
}

}  // namespace velto::app_launch
