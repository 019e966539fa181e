#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/process.hpp"
#include "platform/linux/gio/gio_launch.hpp"
#include "test_env.hpp"

using namespace velto;
namespace vt = velto::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

void write_script(const fs::path& file, const std::string& body, fs::perms mode = fs::perms::owner_all) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "#!/bin/sh\n" << body;
    fs::permissions(file, mode);
}

// Children of this process that have ended but were not collected.
int zombie_children() {
    int zombies = 0;
    for (const auto& proc : fs::directory_iterator("/proc")) {
        std::ifstream stat(proc.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // "pid (comm) state ppid ...": the command may hold blanks, so read after its closing parenthesis.
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == ::getpid() && state == 'Z') ++zombies;
    }
    return zombies;
}

bool file_has_content(const fs::path& file) {
    return fs::exists(file) && !vt::read_file(file).empty();
}

}  // namespace

TEST(FindProgram, SearchesAbsoluteFoldersInOrder) {
    vt::TempDir dir;
    const fs::path first = dir.path() / "first", second = dir.path() / "second";
    write_script(first / "plain", "", fs::perms::owner_read | fs::perms::owner_write);  // not executable
    write_script(second / "plain", "");
    write_script(first / "both", "");
    write_script(second / "both", "");
    fs::create_directories(first / "folder");
    write_script(dir.path() / "cwd-tool", "");

    const std::string path = first.string() + "::relative:" + second.string();
    struct Case {
        std::string name;
        std::optional<fs::path> found;
    };
    for (const auto& [name, found] : std::vector<Case>{
             {"plain", second / "plain"},
             {"both", first / "both"},
             {"folder", std::nullopt},
             {"missing", std::nullopt},
             {"second/plain", std::nullopt},
             {"..", std::nullopt},
             {"", std::nullopt},
         }) {
        EXPECT_EQ(platform::find_program_in(name, path), found) << name;
    }
    // Empty and relative entries would mean the working folder, which a remote name must not reach.
    fs::path old = fs::current_path();
    fs::current_path(dir.path());
    EXPECT_EQ(platform::find_program_in("cwd-tool", ":.:relative"), std::nullopt);
    fs::current_path(old);
}

TEST(SpawnDetached, StartsInOwnSessionWithoutOurDescriptors) {
    vt::TempDir dir;
    const fs::path report = dir.path() / "report";
    // The script reports its arguments, whether it leads its own session, what standard input is and
    // which descriptors it has.
    write_script(dir.path() / "probe",
                 "sid=$(cut -d' ' -f6 /proc/$$/stat)\n"
                 "[ \"$sid\" = \"$$\" ] && lead=yes || lead=no\n"
                 "printf '%s|%s|%s|%s\\n' \"$*\" \"$lead\" \"$(readlink /proc/$$/fd/0)\" "
                 "\"$(ls /proc/$$/fd | tr '\\n' ' ')\" > " +
                     report.string() +
                     ".tmp\n"
                     "mv " +
                     report.string() + ".tmp " + report.string() + "\n");

    int leaked = ::open("/dev/null", O_RDONLY);  // no O_CLOEXEC: only the launcher can keep it out of the child
    ASSERT_GE(::dup2(leaked, 100), 0);
    ::close(leaked);
    auto started = process::spawn_detached(dir.path() / "probe", {"one two", "$HOME;x"});
    ::close(100);
    ASSERT_TRUE(started) << started.error().chain();

    ASSERT_TRUE(vt::eventually([&] { return file_has_content(report); }, 10s));
    std::string line = vt::read_file(report);
    EXPECT_TRUE(line.starts_with("one two $HOME;x|yes|/dev/null|")) << line;
    EXPECT_EQ(line.find(" 100 "), std::string::npos) << line;
    EXPECT_TRUE(vt::eventually([] { return zombie_children() == 0; }, 10s));
}

TEST(SpawnDetached, ReportsAProgramThatCannotStart) {
    vt::TempDir dir;
    write_script(dir.path() / "not-executable", "", fs::perms::owner_read);
    EXPECT_FALSE(process::spawn_detached(dir.path() / "missing", {}));
    EXPECT_FALSE(process::spawn_detached(dir.path() / "not-executable", {}));
}

TEST(RunCapture, CollectsBothOutputsAndTheExitCode) {
    vt::TempDir dir;
    write_script(dir.path() / "talk",
                 "printf '%s|' \"$@\"\nprintf 'to err' >&2\nread -r line && echo got-input\nexit 3\n");
    auto captured = process::run_capture(dir.path() / "talk", {"a b", "$HOME;x"});
    ASSERT_TRUE(captured) << captured.error().chain();
    EXPECT_EQ(captured->out, "a b|$HOME;x|");  // no shell, and standard input is empty
    EXPECT_EQ(captured->err, "to err");
    EXPECT_EQ(captured->exit_code, 3);
    EXPECT_FALSE(captured->succeeded());

    auto found_on_path = process::run_capture("true", {});
    ASSERT_TRUE(found_on_path) << found_on_path.error().chain();
    EXPECT_TRUE(found_on_path->succeeded());

    write_script(dir.path() / "killed", "kill -9 $$\n");
    auto killed = process::run_capture(dir.path() / "killed", {});
    ASSERT_TRUE(killed);
    EXPECT_EQ(killed->exit_code, std::nullopt);
    EXPECT_FALSE(process::run_capture(dir.path() / "missing", {}));
    EXPECT_TRUE(vt::eventually([] { return zombie_children() == 0; }, 10s));
}

TEST(LaunchDesktopEntry, StartsTheEntrysCommand) {
    vt::TempDir dir;
    const fs::path marker = dir.path() / "launched";
    write_script(dir.path() / "mark", "echo \"$1\" > \"$2\"\n");
    std::ofstream(dir.path() / "tool.desktop")
        << "[Desktop Entry]\nType=Application\nName=Tool\nExec=" << (dir.path() / "mark").string() << " hello "
        << marker.string() << "\n";

    auto started = platform::launch_desktop_entry(dir.path() / "tool.desktop");
    ASSERT_TRUE(started) << started.error().chain();
    ASSERT_TRUE(vt::eventually([&] { return file_has_content(marker); }, 10s));
    EXPECT_EQ(vt::read_file(marker), "hello\n");
    EXPECT_TRUE(vt::eventually([] { return zombie_children() == 0; }, 10s));

    EXPECT_FALSE(platform::launch_desktop_entry(dir.path() / "missing.desktop"));
    std::ofstream(dir.path() / "broken.desktop")
        << "[Desktop Entry]\nType=Application\nName=Broken\nExec=" << (dir.path() / "no-such-program").string() << "\n";
    EXPECT_FALSE(platform::launch_desktop_entry(dir.path() / "broken.desktop"));
}
