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

}  // namespace velto::testing
