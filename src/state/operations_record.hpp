#pragma once
// The local record of the operations this computer carried out: one JSON line per operation in
// $XDG_STATE_HOME/velto-hand/operations.jsonl, private to the user, kept to a bounded size by moving
// the full file aside as operations.jsonl.1 (one previous file is kept). It holds what was done and
// how it ended, never what was typed (only its length), a token, a cookie or a screenshot.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace velto::oplog {

struct Entry {
    std::chrono::system_clock::time_point started;
    std::string operation_id;
    std::string kind;
    // "done" or "failed" as reported, or "error" when the operation ended without a final report.
    std::string outcome;
    std::string message;
    std::chrono::milliseconds duration{0};
    // For typed text: how many characters it had.
    std::optional<std::size_t> text_chars;
};

// The file grows up to this size; the next line then starts a new file.
inline constexpr std::uintmax_t rotate_at_bytes = 1u << 20;

// One JSON object and a line break: "time" (UTC, milliseconds), "operation_id", "kind", "outcome",
// "message", "duration_ms" and, for typed text, "text_chars".
std::string line_of(const Entry& entry);

// Appends the line, first moving a file that would outgrow the limit to "<name>.1". The folder is
// created 0700, the file 0600.
Result<void> append(const std::filesystem::path& file, const Entry& entry, std::uintmax_t rotate_at = rotate_at_bytes);

// append, with a failure logged rather than returned: the record never stops an operation.
void append_or_warn(const std::filesystem::path& file, const Entry& entry);

// The previous file of a rotated record.
std::filesystem::path previous_file(const std::filesystem::path& file);

}  // namespace velto::oplog
