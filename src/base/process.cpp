#include "base/process.hpp"

#include <errno.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <system_error>
#include <thread>

#include "base/unique_fd.hpp"

extern char** environ;

namespace velto::process {

namespace fs = std::filesystem;

namespace {

struct FileActions {
    posix_spawn_file_actions_t actions;
    FileActions() { posix_spawn_file_actions_init(&actions); }
    ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
    FileActions(const FileActions&) = delete;
    FileActions& operator=(const FileActions&) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    SpawnAttributes() { posix_spawnattr_init(&attributes); }
    ~SpawnAttributes() { posix_spawnattr_destroy(&attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// argv: the program's file name, then the arguments; the strings stay owned by `owned`.
std::vector<char*> make_argv(std::string& name, std::vector<std::string>& owned) {
    std::vector<char*> argv{name.data()};
    for (auto& arg : owned) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return argv;
}

Error start_error(const fs::path& program, int code) {
    return Error(
        fmt::format("无法启动程序 {}：{}", program.string(), std::error_code(code, std::generic_category()).message()));
}

void reap_in_background(pid_t pid) {
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // Without a thread the child stays a zombie until we exit; it still runs.
    }
}

std::optional<int> wait_for_exit(pid_t pid) {
    int status = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited != pid || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

// Reads both pipes until each reaches its end, whichever writes first.
void drain(std::array<UniqueFd, 2>& readers, std::array<std::string*, 2> sinks) {
    std::array<pollfd, 2> polls{{{readers[0].get(), POLLIN, 0}, {readers[1].get(), POLLIN, 0}}};
    int open_streams = 2;
    while (open_streams > 0) {
        if (::poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (std::size_t i = 0; i < polls.size(); ++i) {
            if (polls[i].fd < 0 || polls[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = ::read(polls[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                polls[i].fd = -1;
                --open_streams;
            }
        }
    }
}

}  // namespace

Result<void> spawn_detached(const fs::path& program, const std::vector<std::string>& args) {
    FileActions files;
    posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Our lock files and sockets must not live on in the child.
    posix_spawn_file_actions_addclosefrom_np(&files.actions, 3);

    SpawnAttributes attributes;
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes.attributes, &none);
    posix_spawnattr_setsigdefault(&attributes.attributes, &all);
    posix_spawnattr_setflags(&attributes.attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);

    std::string name = program.filename().string();
    std::vector<std::string> owned(args);
    auto argv = make_argv(name, owned);
    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &files.actions, &attributes.attributes, argv.data(), environ);
    if (rc != 0) return fail(start_error(program, rc));
    reap_in_background(pid);
    return {};
}

Result<Captured> run_capture(const fs::path& program, const std::vector<std::string>& args) {
    std::array<UniqueFd, 2> readers, writers;
    for (std::size_t i = 0; i < 2; ++i) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return fail(start_error(program, errno));
        readers[i].reset(fds[0]);
        writers[i].reset(fds[1]);
    }

    FileActions files;
    posix_spawn_file_actions_addopen(&files.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files.actions, writers[0].get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&files.actions, writers[1].get(), STDERR_FILENO);

    std::string name = program.string();
    std::vector<std::string> owned(args);
    auto argv = make_argv(name, owned);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, program.c_str(), &files.actions, nullptr, argv.data(), environ);
    if (rc != 0) return fail(start_error(program, rc));
    // Only the child may hold the writing ends, or the reads below would never see the end.
    for (auto& writer : writers) writer.reset();

    Captured captured;
    drain(readers, {&captured.out, &captured.err});
    captured.exit_code = wait_for_exit(pid);
    return captured;
}

}  // namespace velto::process
