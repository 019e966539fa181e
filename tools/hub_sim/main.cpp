// velto-hub-sim: the simulated Hub as a program. Prints its base URL on one line and serves
// until SIGTERM or SIGINT. --listing open|pending|all sets which operations the pull lists.

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "hub_sim/hub_sim.hpp"

namespace {

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--port N] [--listing open|pending|all]\n", self);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 0;
    hub_sim::Listing listing = hub_sim::Listing::Open;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long value = std::strtol(argv[++i], &end, 10);
            if (end == argv[i] || *end != '\0' || value < 0 || value > 65535) return usage(argv[0]);
            port = static_cast<int>(value);
        } else if (arg == "--listing" && i + 1 < argc) {
            auto named = hub_sim::listing_named(argv[++i]);
            if (!named) return usage(argv[0]);
            listing = *named;
        } else if (arg == "--help" || arg == "-h") {
            usage(argv[0]);
            return 0;
        } else {
            return usage(argv[0]);
        }
    }

    // Blocked before any thread starts, so that only sigwait below receives them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    hub_sim::HubSim sim;
    sim.set_listing(listing);
    if (!sim.start(port)) {
        std::fprintf(stderr, "velto-hub-sim: cannot listen on 127.0.0.1:%d: %s\n", port, std::strerror(errno));
        return 1;
    }
    std::printf("%s\n", sim.base_url().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    sim.stop();
    return 0;
}
