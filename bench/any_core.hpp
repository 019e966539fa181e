#pragma once
// Desktop servers a bench starts (X server, compositor, the probe window) run on any core, as a real
// desktop's do, however the bench itself is pinned with taskset: a child takes the affinity of the
// thread that forks it, so the bench widens its own for the start and narrows it again.

#include <sched.h>
#include <unistd.h>

namespace velto::bench {

class AnyCore {
public:
    AnyCore() {
        CPU_ZERO(&saved_);
        saved_ok_ = ::sched_getaffinity(0, sizeof saved_, &saved_) == 0;
        cpu_set_t all;
        CPU_ZERO(&all);
        for (long cpu = 0; cpu < ::sysconf(_SC_NPROCESSORS_CONF) && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &all);
        ::sched_setaffinity(0, sizeof all, &all);
    }
    ~AnyCore() {
        if (saved_ok_) ::sched_setaffinity(0, sizeof saved_, &saved_);
    }
    AnyCore(const AnyCore&) = delete;
    AnyCore& operator=(const AnyCore&) = delete;

private:
    cpu_set_t saved_;
    bool saved_ok_ = false;
};

}  // namespace velto::bench
