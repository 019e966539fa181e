#pragma once
// A failure that comes back at every tick (a Hub that cannot be reached, a bad certificate) is said
// when it starts, when its cause changes and once when it ends, with its whole cause each time;
// a log read days later then shows what went wrong without thousands of copies of it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velto::ops {

class RepeatedFailure {
public:
    struct Line {
        bool warning = true;  // false for the line that says it has ended
        std::string text;
    };

    // `failed` starts the failure lines ("同步未完成"), `recovered` the line that says it has ended ("同步已恢复").
    RepeatedFailure(std::string failed, std::string recovered)
        : failed_(std::move(failed)), recovered_(std::move(recovered)) {}

    // The line to log for this round's result, if any: the failure with its whole cause when it is new
    // or differs from the last one, a line when a failure has ended, nothing while it only repeats.
    std::optional<Line> observe(const Error* failure);

    // observe, written to the ops log.
    void log(const Error* failure);

private:
    std::string failed_;
    std::string recovered_;
    std::optional<std::string> current_;  // the cause chain of the failure under way, without its timings
    std::size_t rounds_ = 0;              // how many rounds it has failed so far
};

}  // namespace velto::ops
