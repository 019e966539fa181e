// Typing text rich in characters outside the layout on X11, exactness and time, for
// bench/typing_exactness.sh (which runs it for our tree, for a baseline tree and for xdotool, in turns):
//   typing_exactness_bench PROBE ours|xdotool steady|busy TEXTS
// starts Xvfb with openbox and the tests' GTK probe window (PROBE; "busy": its loop blocked for 300 ms
// every 700 ms), then types, one after the other: TEXTS texts of 100 distinct CJK characters (a
// different hundred each), a 1,000-character mixed text (Latin, CJK, accented letters, coming back to
// characters typed long before) and a 100-character line with 45 distinct characters outside the
// layout. "ours" is one type_text operation each, through the executor on one X11 backend kept for the
// whole run, as the client keeps it; "xdotool" is `xdotool type --delay 0`, timed as a process. After
// each text it waits until the window shows the whole text, or nothing has changed for 1.5 s. Prints
// one JSON line per text: the operation's milliseconds (until it returned), the arrival's (until the
// last character reached the window), the characters that arrived wrong (other, missing or extra), and
// the failure sentence of an operation that failed.

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/text.hpp"
#include "desktop/action.hpp"
#include "desktop/executor.hpp"
#include "platform/linux/gio/linux_launch_platform.hpp"
#include "platform/linux/x11/backend.hpp"
#include "typing_samples.hpp"

extern char** environ;

namespace {

using namespace velto;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::pair<std::string, std::string>> texts(std::size_t count) {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t t = 0; t < count; ++t) out.emplace_back("cjk100", velto::testing::distinct_cjk_100(t));
    out.emplace_back("mixed1000", velto::testing::mixed_1000());
    std::u32string line;
    const std::u32string words = U"Typing a line, with words: ";
    for (char32_t i = 0; line.size() < 100; ++i) {
        if (i < 45) line += static_cast<char32_t>(i % 3 == 0 ? 0x0100 + i : 0x5000 + i * 7);
        line += words[i % words.size()];
    }
    line.resize(100);
    out.emplace_back("line45", text::encode(line));
    // For scale: a line the layout types without lending anything.
    out.emplace_back("ascii100", std::string("The quick brown fox jumps over the lazy dog; 0123456789 (ok?) "
                                             "THE QUICK BROWN FOX JUMPS OVER A DOG!!"));
    return out;
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s PROBE ours|xdotool steady|busy TEXTS\n", argv[0]);
        return 2;
    }
    const std::string probe = argv[1], who = argv[2], receiver = argv[3];
    const auto count = std::strtoul(argv[4], nullptr, 10);

    // A display of our own.
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    const pid_t xvfb = spawn(
        {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
    ::close(fds[1]);
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return 1;
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    const pid_t wm = spawn({"openbox"});

    char folder_template[] = "/tmp/typing-bench-XXXXXX";
    const fs::path folder = ::mkdtemp(folder_template);
    ::setenv("GDK_BACKEND", "x11", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    std::vector<std::string> probe_args{probe, folder.string()};
    if (receiver == "busy") probe_args.insert(probe_args.end(), {"--busy", "700", "300"});
    const pid_t window = spawn(probe_args);
    const auto ready_by = Clock::now() + std::chrono::seconds(20);
    while (!fs::exists(folder / "ready") && Clock::now() < ready_by)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!fs::exists(folder / "ready")) {
        std::fprintf(stderr, "the probe window did not come up\n");
        return 1;
    }

    {
        // Gone before the display: it gives back what it has lent.
        platform::x11::Backend backend;
        platform::LinuxLaunchPlatform launcher;
        for (const auto& [kind, sample] : texts(count)) {
            std::ofstream(folder / "typed", std::ios::trunc).close();
            const auto start = Clock::now();
            std::string failed;
            if (who == "ours") {
                auto done = desktop::execute(desktop::TypeText{sample}, {backend, launcher});
                if (!done) failed = done.error();
            } else {
                const pid_t tool = spawn({"xdotool", "type", "--delay", "0", "--", sample});
                int status = 0;
                ::waitpid(tool, &status, 0);
                if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failed = "xdotool failed";
            }
            const auto returned = Clock::now();
            // The last change the window shows: the whole text, or what it has after 1.5 s of nothing new.
            std::string shown = read_all(folder / "typed");
            auto last_change = returned;
            while (shown != sample && Clock::now() - last_change < std::chrono::milliseconds(1500)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                auto now_shown = read_all(folder / "typed");
                if (now_shown != shown) {
                    shown = std::move(now_shown);
                    last_change = Clock::now();
                }
            }
            const auto ms = [&](Clock::time_point t) {
                return std::chrono::duration<double, std::milli>(t - start).count();
            };
            std::printf(
                "{\"who\":%s,\"receiver\":%s,\"text\":%s,\"chars\":%zu,\"op_ms\":%.2f,\"arrive_ms\":%.2f,\"wrong\":%zu,"
                "\"failed\":%s}\n",
                json_string(who).c_str(), json_string(receiver).c_str(), json_string(kind).c_str(),
                text::decode(sample).size(), ms(returned), ms(std::max(returned, last_change)),
                velto::testing::wrong_characters(shown, sample), json_string(failed).c_str());
            std::fflush(stdout);
        }
    }
    stop(window);
    stop(wm);
    stop(xvfb);
    fs::remove_all(folder);
    return 0;
}
