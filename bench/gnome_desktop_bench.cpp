// The GNOME backend beside the X11 one, in one run at one size (1280x800): capturing a monitor, and
// typing a 100-character line that mixes ASCII (typed as keys) with Chinese and symbols (pasted).
// GNOME runs under headless mutter with PipeWire (tests/support/headless_mutter.sh) with the GTK probe
// window taking the text; X11 under Xvfb, where XTest types every character as a key.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "desktop/keys.hpp"
#include "desktop/screen.hpp"
#include "platform/linux/gnome/backend.hpp"
#include "platform/linux/x11/backend.hpp"

namespace {

namespace fs = std::filesystem;

// 100 characters: ASCII words with Chinese words and symbols between them.
const std::string mixed_line =
    "Hello 世界, this is a typing run 你好 ✓ with mixed text 测试 € and more words 结束 done ok, and 十八 more. End";

pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int devnull = ::open("/dev/null", O_WRONLY);
        ::dup2(devnull, 1);
        ::dup2(devnull, 2);
        for (const auto& entry : env) ::putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

bool wait_for(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Headless mutter and the probe window; the environment points at them while it lives. Ended by PID.
class GnomeDesktop {
public:
    GnomeDesktop() : dir_(fs::temp_directory_path() / ("velto-gnome-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(dir_);
        script_ = spawn({std::string(VELTO_SOURCE_DIR) + "/tests/support/headless_mutter.sh",
                         (dir_ / "desktop").string(), "1280x800"});
        const auto env_file = dir_ / "desktop" / "env";
        if (!wait_for([&] { return fs::exists(env_file); }, std::chrono::seconds(30)))
            throw std::runtime_error("headless mutter did not start");
        std::ifstream env(env_file);
        for (std::string line; std::getline(env, line);)
            if (auto eq = line.find('='); eq != std::string::npos)
                ::setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
        ::unsetenv("DISPLAY");
        const auto probe_dir = dir_ / "probe";
        fs::create_directories(probe_dir);
        probe_out_ = probe_dir / "events";
        probe_ = spawn({VELTO_GTK_PROBE, probe_dir.string()}, {"GDK_BACKEND=wayland", "NO_AT_BRIDGE=1"});
        if (!wait_for([&] { return fs::exists(probe_dir / "ready"); }, std::chrono::seconds(10)))
            throw std::runtime_error("the probe window did not come up");
    }
    ~GnomeDesktop() {
        stop(probe_);
        stop(script_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // How many lines the probe entry has taken with Return.
    std::size_t lines_entered() const {
        const std::string out = slurp(probe_out_);
        std::size_t count = 0;
        for (std::size_t at = out.find("\nactivate "); at != std::string::npos; at = out.find("\nactivate ", at + 1))
            ++count;
        return count;
    }

private:
    fs::path dir_;
    fs::path probe_out_;
    pid_t script_ = -1;
    pid_t probe_ = -1;
};

class Xvfb {
public:
    Xvfb() {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            const int devnull = ::open("/dev/null", O_WRONLY);
            ::dup2(devnull, 2);
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                     "-noreset", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        char c = 0;
        while (::read(fds[0], &c, 1) == 1 && c != '\n') number.push_back(c);
        ::close(fds[0]);
        if (number.empty()) throw std::runtime_error("Xvfb did not start");
        ::setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    ~Xvfb() { stop(pid_); }

private:
    pid_t pid_ = -1;
};

// One desktop at a time: the environment is process-wide.
GnomeDesktop* gnome() {
    static std::unique_ptr<GnomeDesktop> desktop;
    if (!desktop) desktop = std::make_unique<GnomeDesktop>();
    return desktop.get();
}
void use_x11() {
    static std::unique_ptr<Xvfb> x;
    if (!x) x = std::make_unique<Xvfb>();
}

template <class Backend>
void capture_on_one_session(benchmark::State& state, Backend& backend) {
    // As a computer-use task captures: every step on the task's one session. The first capture, which
    // waits for the stream to start, is timed by the fresh-session case.
    auto session = backend.open_session();
    if (auto first = velto::desktop::capture_display(*session, std::nullopt); !first) {
        state.SkipWithError(first.error().c_str());
        return;
    }
    for (auto _ : state) {
        auto image = velto::desktop::capture_display(*session, std::nullopt);
        if (!image) {
            state.SkipWithError(image.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(image);
    }
}

void gnome_capture(benchmark::State& state) {
    gnome();
    velto::platform::gnome::Backend backend;
    capture_on_one_session(state, backend);
}

void x11_capture(benchmark::State& state) {
    use_x11();
    velto::platform::x11::Backend backend;
    capture_on_one_session(state, backend);
}

// A single screenshot action: its own session, opened and closed.
void gnome_capture_fresh_session(benchmark::State& state) {
    gnome();
    velto::platform::gnome::Backend backend;
    for (auto _ : state) {
        auto session = backend.open_session();
        auto image = velto::desktop::capture_display(*session, std::nullopt);
        if (!image) {
            state.SkipWithError(image.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(image);
    }
}

void gnome_type_mixed_100(benchmark::State& state) {
    GnomeDesktop* desktop = gnome();
    velto::platform::gnome::Backend backend;
    auto session = backend.open_session();
    const std::size_t before = desktop->lines_entered();
    std::size_t typed = 0;
    for (auto _ : state) {
        auto done = session->type_text(mixed_line, {});
        if (done) done = session->tap_key(velto::desktop::keys::enter);
        if (!done) {
            state.SkipWithError(done.error().c_str());
            break;
        }
        ++typed;
    }
    // Every line arrived (the probe reports each Return): a run that loses text is no figure.
    if (!wait_for([&] { return desktop->lines_entered() >= before + typed; }, std::chrono::seconds(5)))
        state.SkipWithError("the probe window did not receive every line");
}

void x11_type_mixed_100(benchmark::State& state) {
    use_x11();
    velto::platform::x11::Backend backend;
    auto session = backend.open_session();
    for (auto _ : state) {
        auto done = session->type_text(mixed_line, {});
        if (done) done = session->tap_key(velto::desktop::keys::enter);
        if (!done) {
            state.SkipWithError(done.error().c_str());
            break;
        }
    }
}

// X11 first: the GNOME desktop, once up, stays for the rest of the run.
BENCHMARK(x11_capture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(x11_type_mixed_100)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(gnome_capture)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(gnome_capture_fresh_session)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(gnome_type_mixed_100)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
