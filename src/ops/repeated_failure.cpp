#include "ops/repeated_failure.hpp"

#include <fmt/format.h>

#include "base/log.hpp"

namespace velto::ops {

namespace {

// The same failure says how long it took each time ("after 0 ms", "after 1 ms"): numbers of
// milliseconds and bytes are not part of what went wrong.
std::string without_measures(std::string_view chain) {
    std::string shape;
    for (std::size_t i = 0; i < chain.size();) {
        std::size_t end = i;
        while (end < chain.size() && chain[end] >= '0' && chain[end] <= '9') ++end;
        if (end == i) {
            shape.push_back(chain[i++]);
            continue;
        }
        std::string_view after = chain.substr(end);
        bool measure = after.starts_with(" ms") || after.starts_with(" milliseconds") || after.starts_with(" bytes") ||
                       after.starts_with(" out of");
        shape.append(measure ? std::string_view("#") : chain.substr(i, end - i));
        i = end;
    }
    return shape;
}

}  // namespace

std::optional<RepeatedFailure::Line> RepeatedFailure::observe(const Error* failure) {
    if (failure == nullptr) {
        if (!current_) return std::nullopt;
        Line ended{false, fmt::format("{}（此前连续 {} 次失败）", recovered_, rounds_)};
        current_.reset();
        rounds_ = 0;
        return ended;
    }
    std::string chain = failure->chain();
    std::string shape = without_measures(chain);
    if (current_ && *current_ == shape) {
        ++rounds_;
        return std::nullopt;
    }
    std::string text = fmt::format("{}：{}", failed_, chain);
    rounds_ = current_ ? rounds_ + 1 : 1;
    current_ = std::move(shape);
    return Line{true, std::move(text)};
}

void RepeatedFailure::log(const Error* failure) {
    auto line = observe(failure);
    if (!line) return;
    auto& logger = log::get(log::target::ops);
    if (line->warning)
        logger.warn("{}", line->text);
    else
        logger.info("{}", line->text);
}

}  // namespace velto::ops
