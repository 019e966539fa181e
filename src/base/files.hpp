#pragma once
// Private local files: whole-file reads, and writes that other users cannot read and that a crash
// never leaves half done.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace velto::files {

using Path = std::filesystem::path;

inline constexpr mode_t private_file_mode = 0600;
inline constexpr mode_t private_dir_mode = 0700;

// The whole content of a file; the message of the system error on failure.
Result<std::string> read_whole_file(const Path& path);

// Creates the folder and its missing parents, each one it creates with mode 0700 whatever the umask.
Result<void> create_private_dirs(const Path& dir);

// Opens (creating when absent) a file with mode 0600 whatever the umask; an existing file is
// tightened to 0600. Never follows a symbolic link. `flags` adds the access mode, e.g. O_WRONLY | O_APPEND.
Result<UniqueFd> open_private_file(const Path& path, int flags);

// Writes everything, retrying interrupted and short writes; the system's reason otherwise.
Result<void> write_all(int fd, std::string_view bytes);

// Replaces the file with `bytes` in one step: a reader, or the next start after a crash, finds the
// old or the new content whole. The content goes to a uniquely named temporary beside the target
// (mode 0600 from creation), is flushed, renamed over the target, and the folder is flushed.
// Missing folders are created 0700. Concurrent writers never collide; the last rename wins.
Result<void> write_private_file(const Path& path, std::string_view bytes);

// True for the names write_private_file gives its temporaries: ".<name>.<12 hex digits>.tmp".
bool is_private_temporary_name(std::string_view file_name);

// Removes the temporaries a killed writer left directly in the folder; the count removed.
// Only for start-up: a temporary removed under a running writer makes that write fail.
std::size_t remove_stale_temporaries(const Path& dir);

// Takes every permission of group and others from the folder and from every folder, regular file
// and local socket below it (0755 becomes 0700, 0644 becomes 0600), without following symbolic links.
// An absent folder is fine. The number of entries that could not be tightened.
std::size_t tighten_tree(const Path& dir);

// The same for one file; absent is fine, a symbolic link is left alone.
Result<void> tighten_file(const Path& path);

}  // namespace velto::files
