#pragma once
// The bounded scan of application folders that finds installed applications.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "launch/app_match.hpp"

namespace velto::app_launch {

// Folders deeper than this below a root are not read.
inline constexpr int max_walk_depth = 8;
// Checked before each folder is read, so a scan can end somewhat above it.
inline constexpr std::size_t soft_entry_limit = 4000;

// Appends the applications under `folder`: bundle folders ("Name.app", never entered) and files whose
// extension is one of `extensions` (ASCII case ignored). Hidden folders are skipped; unreadable ones are silent.
void walk(const std::filesystem::path& folder, const std::vector<std::string>& extensions,
          std::vector<AppEntry>& entries, int depth);

// Walks each root in order, starting at depth 0.
std::vector<AppEntry> discover_entries(const std::vector<std::filesystem::path>& roots,
                                       const std::vector<std::string>& extensions);

}  // namespace velto::app_launch
