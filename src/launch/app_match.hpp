#pragma once
// Matching a free-form application name against installed applications and on-screen windows.
// Pure rules: no file system or display access happens here.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::app_launch {

// An installed application: a bundle folder or an application file such as a desktop entry.
struct AppEntry {
    std::string name;
    std::filesystem::path path;
    // Further names of the same application (a desktop entry's translated names); they compete with `name`.
    std::vector<std::string> other_names;
    // The window class the application declares for its windows; empty when it declares none.
    std::string window_class;
};

// What the launcher looks for.
struct LaunchTarget {
    std::string query;
    // The chosen entry's name, or the query when no entry was chosen.
    std::string display_name;
    std::optional<std::filesystem::path> entry_path;
    // The entry path again when it names an ".app" or ".exe" (ASCII case ignored).
    std::optional<std::filesystem::path> app_path;
    // Names the chosen entry's windows go by besides the query and the display name (a desktop entry's
    // window class and file name); application bundles have none.
    std::vector<std::string> window_names;
};

// One on-screen window as the platform lists it; a text that could not be read is empty.
struct RunningWindow {
    std::uint64_t id = 0;  // the platform's handle, used to bring it to the front
    std::string title;
    std::string app_name;
    // A second name of the owning application (the X11 class instance), matched like `app_name`.
    std::string app_instance;
    // Not filled by the listings we have; no rule reads them.
    std::string process_name;
    std::string executable_path;
};

// Trimmed, every run of white space (the ideographic space included) made one ASCII space, Unicode lower case.
std::string normalize_key(std::string_view text);
// normalize_key, then the part after the last slash or backslash, without trailing ".exe"s.
std::string file_stem_key(std::string_view text);

// The query's key followed by every other name of its alias groups, keys only, no repeats.
std::vector<std::string> expand_aliases(std::string_view query);

// A file name split like a path's stem and extension: ".profile" has no extension, "a.tar.gz" has "gz".
std::optional<std::string> path_stem(const std::filesystem::path& path);
std::optional<std::string> path_extension(const std::filesystem::path& path);

// How well an entry answers to the names (100 equal, 80 prefix, 60 contained, 50 containing, 0 none).
int entry_score(const std::vector<std::string>& names, const AppEntry& entry);
// The best-scoring entry; the earlier one on a tie.
std::optional<AppEntry> pick_best(std::string_view query, const std::vector<AppEntry>& entries);

LaunchTarget make_target(std::string_view query, const std::optional<AppEntry>& best);

// Whether the window belongs to the target, and how strongly (80 for the trading client's windows, 70 by name).
std::optional<int> score_running(const LaunchTarget& target, const RunningWindow& window);

// The index of the window to bring to the front: the highest score, the later window on a tie;
// windows without title and application name are ignored.
std::optional<std::size_t> choose_window(const LaunchTarget& target, const std::vector<RunningWindow>& windows);

// A window to bring to the front for a query, and the name the answer gives it.
struct ChosenWindow {
    std::size_t index = 0;
    std::string display_name;
};

// The window for the query given the best installed entry: the entry's windows, except that when the
// entry only shares part of its name with the query, a window carrying the query's own name comes first
// and keeps that name. An installed "Velto" must not answer for a running "velto-probe".
std::optional<ChosenWindow> choose_running(std::string_view query, const std::optional<AppEntry>& best,
                                           const std::vector<RunningWindow>& windows);

}  // namespace velto::app_launch
