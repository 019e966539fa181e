#include "agent/task_env.hpp"

#include <thread>

namespace velto::computer_use {

Timing Timing::real() {
    return Timing{[] { return std::chrono::steady_clock::now(); },
                  [](std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }};
}

}  // namespace velto::computer_use
