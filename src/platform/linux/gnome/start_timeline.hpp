#pragma once
// When each step of the latest start of a compositor session and its first frame happened: the D-Bus
// calls, the stream's announcement, PipeWire's connection and stream states, the format and buffers,
// the first buffer and the first one with a picture in it. Steps come from the calling thread and from
// PipeWire's; the breakdown goes to the debug log once the first picture is in, and to benches.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace velto::platform::gnome::start_timeline {

struct Step {
    std::string name;
    // Since the start began.
    std::chrono::microseconds at;
};

// Begins a new breakdown: the steps of an earlier start are forgotten.
void begin();
// Notes a step of the current start, the first time it happens only; nothing before begin().
void mark(std::string_view step);
// Notes the last step, logs the breakdown at debug level and closes it: later marks are ignored.
void finish(std::string_view step);
// The steps of the latest start, in the order they happened.
std::vector<Step> steps();

}  // namespace velto::platform::gnome::start_timeline
