#pragma once
// The start-up pass over the client's own files: private modes and no leftovers of killed writers.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velto::state {

struct SecureReport {
    std::size_t temporaries_removed = 0;
    std::size_t not_tightened = 0;  // entries whose mode could not be changed (each is logged)
};

// Call once at start-up, after the single-instance claim (a second instance must not remove the
// temporary of a write in progress). Takes group and other permissions from the data folder, the
// configuration folder and the records folder beside the log, and from everything below them (folders 0700, files
// 0600), never following symbolic links, and from the log file, but not from the shared folder the log sits in. Removes
// the temporaries that killed writers left in these folders. Problems are logged, never fatal.
SecureReport secure_local_files();

// One of the client's own files, read by the private rules (files::read_whole_file: no links, no
// waiting, a regular file of sane size, anything else set aside). Nothing when it is absent. A file
// that cannot be read is logged as a warning naming `what` and gives nothing too: the caller goes on
// as without it.
std::optional<std::string> read_own_file(const std::filesystem::path& path, std::string_view what);

}  // namespace velto::state
