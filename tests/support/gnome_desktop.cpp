#include "gnome_desktop.hpp"

#include <fstream>
#include <sstream>

namespace velto::testing {

HeadlessMutter::HeadlessMutter(const std::filesystem::path& source_dir, std::vector<std::string> sizes) {
    std::vector<std::string> argv{(source_dir / "tests/support/headless_mutter.sh").string(), dir_.path().string()};
    argv.insert(argv.end(), sizes.begin(), sizes.end());
    script_ = ChildProcess::spawn(argv, {}, dir_.path() / "script.out");
    const auto env_file = dir_.path() / "env";
    if (!eventually([&] { return std::filesystem::exists(env_file) || !script_.running(); }, std::chrono::seconds(30)))
        return;
    if (!std::filesystem::exists(env_file)) return;
    std::istringstream lines(read_file(env_file));
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        env_.push_back(std::make_unique<ScopedEnv>(line.substr(0, eq), line.substr(eq + 1)));
    }
    env_.push_back(std::make_unique<ScopedEnv>("DISPLAY", std::nullopt));
    env_.push_back(std::make_unique<ScopedEnv>("NO_AT_BRIDGE", "1"));
    ready_ = true;
}

HeadlessMutter::~HeadlessMutter() {
    env_.clear();
    script_.terminate();
}

std::string HeadlessMutter::log() const {
    std::string out;
    for (const char* name : {"script.out", "log"})
        if (std::filesystem::exists(dir_.path() / name)) out += read_file(dir_.path() / name);
    return out;
}

GtkProbe::GtkProbe(const std::filesystem::path& binary, std::optional<std::string> clipboard,
                   std::optional<int> monitor)
    : out_(dir_.path() / "probe.txt") {
    std::vector<std::string> argv{binary.string(), out_.string()};
    if (clipboard) {
        argv.push_back("--clipboard");
        argv.push_back(*clipboard);
    }
    if (monitor) {
        argv.push_back("--monitor");
        argv.push_back(std::to_string(*monitor));
    }
    write_file(out_, "");
    process_ = ChildProcess::spawn(argv, {"GDK_BACKEND=wayland", "NO_AT_BRIDGE=1"}, dir_.path() / "probe.log");
}

bool GtkProbe::wait_ready(std::chrono::milliseconds limit) {
    return next("ready ", limit).has_value();
}

std::vector<std::string> GtkProbe::lines() const {
    std::vector<std::string> out;
    std::ifstream in(out_);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::optional<std::string> GtkProbe::next(std::string_view prefix, std::chrono::milliseconds limit) {
    std::optional<std::string> found;
    eventually(
        [&] {
            const auto all = lines();
            for (std::size_t i = taken_; i < all.size(); ++i) {
                if (all[i].starts_with(prefix)) {
                    found = all[i];
                    taken_ = i + 1;
                    return true;
                }
            }
            return false;
        },
        limit);
    return found;
}

void GtkProbe::skip_all() {
    taken_ = lines().size();
}

}  // namespace velto::testing
