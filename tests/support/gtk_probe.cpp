#include "gtk_probe.hpp"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace velto::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ProbeColour probe_colour(int x, int y, int width, int height) {
    if (y < height / 2) return {200, 30, 60};
    return x < width / 2 ? ProbeColour{30, 60, 220} : ProbeColour{20, 180, 90};
}

GtkProbe::GtkProbe(const fs::path& program, std::vector<std::string> env, ProbeOptions options) {
    std::vector<std::string> argv{program.string(), dir_.path().string()};
    if (options.clipboard) argv.insert(argv.end(), {"--clipboard", *options.clipboard});
    if (options.monitor) argv.insert(argv.end(), {"--monitor", std::to_string(*options.monitor)});
    const bool backend_given =
        std::ranges::any_of(env, [](const std::string& entry) { return entry.starts_with("GDK_BACKEND="); });
    if (!backend_given) env.emplace_back("GDK_BACKEND=wayland");
    env.emplace_back("NO_AT_BRIDGE=1");
    process_ = ChildProcess::spawn(argv, env, dir_.path() / "probe.log");
}

GtkProbe::~GtkProbe() {
    process_.terminate();
}

bool GtkProbe::wait_ready(std::chrono::milliseconds limit) {
    return eventually([&] { return fs::exists(dir_.path() / "ready"); }, limit, 50ms);
}

std::pair<int, int> GtkProbe::size() const {
    int width = 0, height = 0;
    std::istringstream(read_file(dir_.path() / "ready")) >> width >> height;
    return {width, height};
}

std::string GtkProbe::typed() const {
    return read_file(dir_.path() / "typed");
}

std::vector<std::string> GtkProbe::events() const {
    std::vector<std::string> out;
    std::ifstream in(dir_.path() / "events");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool GtkProbe::wait_event(const std::string& prefix, std::chrono::milliseconds limit) {
    return eventually(
        [&] {
            for (const auto& e : events())
                if (e.starts_with(prefix)) return true;
            return false;
        },
        limit, 20ms);
}

std::optional<std::string> GtkProbe::next(std::string_view prefix, std::chrono::milliseconds limit,
                                          std::chrono::milliseconds step) {
    std::optional<std::string> found;
    eventually(
        [&] {
            const auto all = events();
            for (std::size_t i = taken_; i < all.size(); ++i) {
                if (all[i].starts_with(prefix)) {
                    found = all[i];
                    taken_ = i + 1;
                    return true;
                }
            }
            return false;
        },
        limit, step);
    return found;
}

void GtkProbe::skip_all() {
    taken_ = events().size();
}

void GtkProbe::clear() {
    // The probe appends to both files: they start afresh.
    std::ofstream(dir_.path() / "events", std::ios::trunc);
    std::ofstream(dir_.path() / "typed", std::ios::trunc);
    taken_ = 0;
}

std::string GtkProbe::log() const {
    return read_file(dir_.path() / "probe.log");
}

}  // namespace velto::testing
