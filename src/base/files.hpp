#pragma once
// Private local files: whole-file reads, and writes that other users cannot read and that a crash
// never leaves half done.

#include <sys/types.h>

#include <chrono>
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

// The largest file read here: the client's own files are a few KiB.
inline constexpr std::size_t max_read_bytes = std::size_t{1} << 20;

// The whole content of one of the client's own files. Never follows a symbolic link and never waits
// (a FIFO or a device at the path does not hold the start up); only a regular file of at most
// `max_bytes` is read. Anything else found there (a link, a FIFO, a device, a folder, a socket, a file
// too large) is set aside, renamed to "<name>.bad-<UTC time>" in the same folder so that the next
// start does not meet it again, and the error says what was found and where it went. An absent file
// and every other failure give the system's reason.
Result<std::string> read_whole_file(const Path& path, std::size_t max_bytes = max_read_bytes);

// The same reading rules for a file that is not the client's own (the administrator's
// configuration): links are followed, and nothing is set aside.
Result<std::string> read_shared_file(const Path& path, std::size_t max_bytes = max_read_bytes);

// Renames whatever is at the path (a link itself, never its target) to a free "<name>.bad-<time>" name
// beside it; the new path.
Result<Path> set_aside(const Path& path);

// True when something other than a regular file is at the path (a link is not followed).
bool holds_other_than_a_file(const Path& path);

// The name a file is set aside under: "<name>.bad-<YYYYmmddTHHMMSSZ>".
std::string set_aside_name(const std::string& file_name, std::chrono::system_clock::time_point when);

// Creates the folder and its missing parents, each one it creates with mode 0700 whatever the umask.
Result<void> create_private_dirs(const Path& dir);

// Opens (creating when absent) a file with mode 0600 whatever the umask; an existing file is
// tightened to 0600. Never follows a symbolic link, never waits on a FIFO, and opens only a regular file. `flags` adds
// the access mode, e.g. O_WRONLY | O_APPEND.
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
