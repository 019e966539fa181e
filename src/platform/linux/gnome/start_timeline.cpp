#include "platform/linux/gnome/start_timeline.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>

#include "base/log.hpp"

namespace velto::platform::gnome::start_timeline {

namespace {

using Clock = std::chrono::steady_clock;

struct Timeline {
    std::mutex mutex;
    bool open = false;
    Clock::time_point began{};
    std::vector<Step> steps;
};

Timeline& timeline() {
    static Timeline instance;
    return instance;
}

// Called with the lock held.
bool add(Timeline& t, std::string_view step) {
    if (!t.open) return false;
    if (std::any_of(t.steps.begin(), t.steps.end(), [&](const Step& s) { return s.name == step; })) return false;
    t.steps.push_back(
        {std::string(step), std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t.began)});
    return true;
}

}  // namespace

void begin() {
    auto& t = timeline();
    std::lock_guard lock(t.mutex);
    t.open = true;
    t.began = Clock::now();
    t.steps.clear();
}

void mark(std::string_view step) {
    auto& t = timeline();
    std::lock_guard lock(t.mutex);
    add(t, step);
}

void finish(std::string_view step) {
    auto& t = timeline();
    std::string line;
    {
        std::lock_guard lock(t.mutex);
        if (!add(t, step)) return;
        t.open = false;
        for (const auto& s : t.steps) line += fmt::format(" {}={:.1f}", s.name, s.at.count() / 1000.0);
    }
    log::get(log::target::desktop).debug("远程会话启动各步（毫秒）：{}", line);
}

std::vector<Step> steps() {
    auto& t = timeline();
    std::lock_guard lock(t.mutex);
    return t.steps;
}

}  // namespace velto::platform::gnome::start_timeline
