#pragma once
// Installed applications on a Linux desktop: the desktop entries of the XDG data folders and of the
// flatpak and snap export folders.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "launch/app_match.hpp"

namespace velto::platform {

// The "applications" folders in precedence order: $XDG_DATA_HOME (or ~/.local/share), each of
// $XDG_DATA_DIRS (or /usr/local/share:/usr/share), then the flatpak and snap exports; no repeats.
std::vector<std::filesystem::path> application_roots();

// The id that makes entries of different folders the same application: the path below its root with
// "/" made "-" ("kde/konsole.desktop" -> "kde-konsole.desktop").
std::string desktop_file_id(const std::filesystem::path& root, const std::filesystem::path& file);

// A shown application entry: its name in the current language, its other names, its window class.
// None for unreadable files, other entry types, hidden or no-display entries, and entries whose TryExec
// or Exec program is not installed.
std::optional<app_launch::AppEntry> read_desktop_entry(const std::filesystem::path& file);

// The shown entries under the roots, walked in order; an id seen in an earlier root hides later ones,
// also when the earlier entry is itself hidden.
std::vector<app_launch::AppEntry> discover_desktop_entries(const std::vector<std::filesystem::path>& roots);
std::vector<app_launch::AppEntry> discover_desktop_entries();

}  // namespace velto::platform
