#include "platform/linux/gio/desktop_entries.hpp"

#include <gio/gdesktopappinfo.h>
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>

#include "base/home.hpp"
#include "launch/app_walk.hpp"
#include "platform/linux/glib/glib_ptr.hpp"

namespace velto::platform {

namespace fs = std::filesystem;

namespace {

constexpr const char* entry_group = "Desktop Entry";

using glib::CharPtr;
using glib::KeyFilePtr;
using glib::StrvPtr;
using AppInfoPtr = glib::ObjectPtr<GDesktopAppInfo>;

// Environment folder lists: unset or empty means the default; relative entries are ignored.
std::vector<fs::path> env_folders(const char* name, std::string_view fallback) {
    const char* value = std::getenv(name);
    std::string_view list = value != nullptr && *value != '\0' ? std::string_view(value) : fallback;
    std::vector<fs::path> out;
    while (!list.empty()) {
        auto colon = list.find(':');
        fs::path folder(list.substr(0, colon));
        if (folder.is_absolute()) out.push_back(folder);
        list = colon == std::string_view::npos ? std::string_view() : list.substr(colon + 1);
    }
    return out;
}

bool boolean_key(GKeyFile* file, const char* key) {
    return g_key_file_get_boolean(file, entry_group, key, nullptr) != FALSE;
}

std::string string_key(GKeyFile* file, const char* key) {
    CharPtr value(g_key_file_get_string(file, entry_group, key, nullptr));
    return value ? std::string(value.get()) : std::string();
}

}  // namespace

std::vector<fs::path> application_roots() {
    std::vector<fs::path> data_folders;
    auto home = home_folder();
    if (auto user = env_folders("XDG_DATA_HOME", ""); !user.empty())
        data_folders.push_back(user.front());
    else if (home)
        data_folders.push_back(*home / ".local" / "share");
    for (auto& folder : env_folders("XDG_DATA_DIRS", "/usr/local/share:/usr/share")) data_folders.push_back(folder);

    std::vector<fs::path> roots;
    auto add = [&](fs::path root) {
        root = root.lexically_normal();
        if (std::find(roots.begin(), roots.end(), root) == roots.end()) roots.push_back(std::move(root));
    };
    for (const auto& folder : data_folders) add(folder / "applications");
    if (home) add(*home / ".local/share/flatpak/exports/share/applications");
    add("/var/lib/flatpak/exports/share/applications");
    add("/var/lib/snapd/desktop/applications");
    return roots;
}

std::string desktop_file_id(const fs::path& root, const fs::path& file) {
    std::string id = file.lexically_relative(root).generic_string();
    std::replace(id.begin(), id.end(), '/', '-');
    return id;
}

std::optional<app_launch::AppEntry> read_desktop_entry(const fs::path& file) {
    KeyFilePtr keys(g_key_file_new());
    // Translations are kept so that every language's name can be matched, not only the current one's.
    if (!g_key_file_load_from_file(keys.get(), file.c_str(), G_KEY_FILE_KEEP_TRANSLATIONS, nullptr))
        return std::nullopt;
    if (!g_key_file_has_group(keys.get(), entry_group)) return std::nullopt;
    if (boolean_key(keys.get(), "Hidden") || boolean_key(keys.get(), "NoDisplay")) return std::nullopt;
    // GIO's own rules (an application, TryExec and the Exec program installed) decide whether it could be
    // launched at all; a left-over entry of a removed program must not hide the next candidate.
    AppInfoPtr launchable(g_desktop_app_info_new_from_keyfile(keys.get()));
    if (!launchable) return std::nullopt;

    CharPtr name(g_key_file_get_locale_string(keys.get(), entry_group, "Name", nullptr, nullptr));
    if (!name || *name == '\0') return std::nullopt;

    app_launch::AppEntry entry{.name = name.get(), .path = file, .other_names = {}, .window_class = {}};
    StrvPtr key_names(g_key_file_get_keys(keys.get(), entry_group, nullptr, nullptr));
    for (gchar** key = key_names.get(); key != nullptr && *key != nullptr; ++key) {
        std::string_view k(*key);
        if (k != "Name" && !(k.starts_with("Name[") && k.ends_with("]"))) continue;
        std::string other = string_key(keys.get(), *key);
        if (other.empty() || other == entry.name) continue;
        if (std::find(entry.other_names.begin(), entry.other_names.end(), other) == entry.other_names.end())
            entry.other_names.push_back(std::move(other));
    }
    entry.window_class = string_key(keys.get(), "StartupWMClass");
    return entry;
}

std::vector<app_launch::AppEntry> discover_desktop_entries(const std::vector<fs::path>& roots) {
    // One walk over all roots so that the entry limit counts them together, as for bundles.
    std::vector<app_launch::AppEntry> found;
    std::vector<std::size_t> root_of;
    const std::vector<std::string> extensions{"desktop"};
    for (std::size_t r = 0; r < roots.size(); ++r) {
        app_launch::walk(roots[r], extensions, found, 0);
        root_of.resize(found.size(), r);
    }

    std::vector<app_launch::AppEntry> entries;
    std::set<std::string> seen_ids;
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (!seen_ids.insert(desktop_file_id(roots[root_of[i]], found[i].path)).second) continue;
        if (auto entry = read_desktop_entry(found[i].path)) entries.push_back(std::move(*entry));
    }
    return entries;
}

std::vector<app_launch::AppEntry> discover_desktop_entries() {
    return discover_desktop_entries(application_roots());
}

}  // namespace velto::platform
