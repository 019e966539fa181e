#include "main/quit_request.hpp"

#include <atomic>
#include <csignal>

namespace velto::quit_request {

namespace {

// Written from the signal handler: a lock-free atomic is all it may touch.
std::atomic<bool> asked{false};
static_assert(std::atomic<bool>::is_always_lock_free);

}  // namespace

void watch() {
    struct sigaction action {};
    action.sa_handler = [](int) { asked.store(true, std::memory_order_relaxed); };
    // A request under way (a Hub request, a wait) goes on; the start-up looks at the note between steps.
    action.sa_flags = SA_RESTART;
    ::sigemptyset(&action.sa_mask);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

bool requested() {
    return asked.load(std::memory_order_relaxed);
}

}  // namespace velto::quit_request
