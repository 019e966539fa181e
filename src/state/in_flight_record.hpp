#pragma once
// The private record of the operations this computer has taken and not yet seen reported to the end:
// in_flight.json beside the operations record, a JSON array of objects, written (through the one
// private-file writer, so a crash leaves the old or the new content whole) before an operation's
// "running" report, again once that report got through (the operation is then carried out), again with
// its outcome before its final report, and cleared once that report got through. What a killed or
// crashed instance leaves there is reported at the next start, to the Hub and Hand it came from only.

#include <chrono>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace velto::inflight {

// How far the operation got on this computer before it ended or was cut short.
enum class Stage {
    Announced,  // its "running" report was sent but not confirmed: nothing of it was carried out
    Started,    // the Hub confirmed "running" and the operation is being carried out
};

struct Entry {
    std::string operation_id;
    std::string kind;
    std::chrono::system_clock::time_point started;
    // "done" or "failed" once the operation has ended on this computer; empty while it runs.
    std::optional<std::string> outcome;
    std::string message;
    // Where it was taken from: the Hub's base address and the Hand. Empty in entries written before
    // they were kept (their origin is unknown). The Hand's token is never kept here.
    std::string hub_url;
    std::string hand_id;
    // Unknown in entries written before it was kept.
    std::optional<Stage> stage;
    bool operator==(const Entry&) const = default;
};

// {"operation_id", "kind", "started_ms" (milliseconds since 1970, UTC), once known "hub_url", "hand_id",
// "stage" ("announced" or "started"), and once ended "outcome", "message"}.
std::string text_of(std::span<const Entry> entries);
// The entries of the record's text; an entry that cannot be read makes the whole text fail.
Result<std::vector<Entry>> entries_from_text(std::string_view text);

// The record that goes with the operations record: "in_flight.json" in the same folder.
std::filesystem::path beside(const std::filesystem::path& operations_record);

// The entries on disk; none when the file is absent.
Result<std::vector<Entry>> load(const std::filesystem::path& file);
// Replaces the record; an empty list removes the file.
Result<void> store(const std::filesystem::path& file, std::span<const Entry> entries);

}  // namespace velto::inflight
