#include "frontend/navigation_guard.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velto::frontend {

namespace {

using Entries = std::deque<std::pair<std::string, NavigationGuard::Clock::time_point>>;

void forget_before(Entries& entries, NavigationGuard::Clock::time_point since) {
    while (!entries.empty() && entries.front().second < since) entries.pop_front();
}

std::size_t count_of(const Entries& entries, std::string_view url) {
    return static_cast<std::size_t>(std::ranges::count_if(entries, [&](const auto& e) { return e.first == url; }));
}

}  // namespace

bool NavigationGuard::may_reload(std::string_view url, Clock::time_point now) {
    if (stopped_) return false;
    forget_before(reloads_, now - window);
    if (count_of(reloads_, url) >= max_reloads) {
        stopped_ = true;
        return false;
    }
    reloads_.emplace_back(std::string(url), now);
    return true;
}

bool NavigationGuard::may_open_external(std::string_view url, Clock::time_point now) {
    forget_before(opened_, now - window);
    if (count_of(opened_, url) > 0) return false;
    opened_.emplace_back(std::string(url), now);
    last_external_ = std::string(url);
    return true;
}

void NavigationGuard::reset() {
    reloads_.clear();
    stopped_ = false;
}

std::string loop_notice(std::string_view target, const std::optional<std::string>& sent_to, Lookup lookup) {
    if (sent_to)
        return fmt::format(fmt::runtime(lookup(i18n::marked("打开 {} 时页面反复跳转（被转到 {}），已停止重复跳转。"
                                                            "请确认 Hub 地址是否正确，然后重新打开窗口。"))),
                           target, *sent_to);
    return fmt::format(fmt::runtime(lookup(i18n::marked(
                           "打开 {} 时页面反复跳转，已停止重复跳转。请确认 Hub 地址是否正确，然后重新打开窗口。"))),
                       target);
}

}  // namespace velto::frontend
