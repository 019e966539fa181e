#pragma once
// What a computer-use task needs from the outside world: a monotonic clock and a sleeper (so limits
// and pauses are testable without waiting minutes), and this machine's desktop and launcher.

#include <chrono>
#include <functional>

#include "desktop/executor.hpp"

namespace velto::computer_use {

struct Timing {
    std::function<std::chrono::steady_clock::time_point()> now;
    std::function<void(std::chrono::milliseconds)> sleep;

    // The steady clock and a real sleep.
    static Timing real();
};

struct TaskEnvironment {
    // The task opens one desktop session at its start and closes it at its end.
    desktop::Host host;
    Timing timing = Timing::real();
};

}  // namespace velto::computer_use
