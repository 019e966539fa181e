#include "ops/repeated_failure.hpp"

#include <fmt/format.h>

#include "base/log.hpp"

namespace velto::ops {

std::optional<RepeatedFailure::Line> RepeatedFailure::observe(const Error* failure) {
    if (failure == nullptr) {
        if (!current_) return std::nullopt;
        Line ended{false, fmt::format("{}（此前连续 {} 次失败）", recovered_, rounds_)};
        current_.reset();
        rounds_ = 0;
        return ended;
    }
    std::string chain = failure->chain();
    if (current_ && *current_ == chain) {
        ++rounds_;
        return std::nullopt;
    }
    std::string text = fmt::format("{}：{}", failed_, chain);
    rounds_ = current_ ? rounds_ + 1 : 1;
    current_ = std::move(chain);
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
