#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace velto::threads {

// Starts a detached thread carrying the given name (the kernel keeps its first 15 bytes).
// False when the thread could not be started.
bool spawn_detached(const std::string& name, std::function<void()> body);

// Fewer rows than this per band and a thread costs more than it saves (on the image paths).
inline constexpr std::uint32_t min_rows_per_band = 64;

// How many bands of rows to split `rows` into: at most max_threads and the cores this machine has,
// and no band thinner than min_rows (a thread costs more than it saves on fewer).
unsigned band_count(std::uint32_t rows, unsigned max_threads, std::uint32_t min_rows);

// The rows [first, last) of band `band` out of `bands` over `rows`.
std::pair<std::uint32_t, std::uint32_t> band_rows(std::uint32_t rows, unsigned band, unsigned bands);

// Runs job(0) ... job(count - 1), the first on the calling thread and the others on their own
// threads, and returns when all are done. A band whose thread cannot be started runs here instead.
void run_bands(unsigned count, const std::function<void(unsigned)>& job);

}  // namespace velto::threads
