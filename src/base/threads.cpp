#include "base/threads.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

namespace velto::threads {

bool spawn_detached(const std::string& name, std::function<void()> body) {
    try {
        std::thread thread([name, body = std::move(body)] {
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            body();
        });
        thread.detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

unsigned band_count(std::uint32_t rows, unsigned max_threads, std::uint32_t min_rows) {
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    return std::max(1u, std::min({max_threads, hardware, static_cast<unsigned>(rows / std::max(1u, min_rows))}));
}

std::pair<std::uint32_t, std::uint32_t> band_rows(std::uint32_t rows, unsigned band, unsigned bands) {
    return {static_cast<std::uint32_t>(std::uint64_t{rows} * band / bands),
            static_cast<std::uint32_t>(std::uint64_t{rows} * (band + 1) / bands)};
}

void run_bands(unsigned count, const std::function<void(unsigned)>& job) {
    std::vector<std::jthread> helpers;
    helpers.reserve(count > 0 ? count - 1 : 0);
    for (unsigned band = 1; band < count; ++band) {
        try {
            helpers.emplace_back(job, band);
        } catch (const std::system_error&) {
            job(band);  // no thread to spare: this band on the calling thread
        }
    }
    if (count > 0) job(0);
}

}  // namespace velto::threads
