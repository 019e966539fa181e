#include "platform/linux/gio_launch.hpp"

#include <errno.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

extern char** environ;

namespace velto::platform {

namespace fs = std::filesystem;

namespace {

struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using AppInfoPtr = std::unique_ptr<GDesktopAppInfo, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, ErrorFree>;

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

std::string default_search_path() {
    std::size_t size = ::confstr(_CS_PATH, nullptr, 0);
    if (size == 0) return "/usr/bin:/bin";
    std::string value(size, '\0');
    ::confstr(_CS_PATH, value.data(), size);
    value.resize(size - 1);
    return value;
}

bool is_executable_file(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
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

}  // namespace

Result<void> launch_desktop_entry(const fs::path& file) {
    AppInfoPtr info(g_desktop_app_info_new_from_filename(file.c_str()));
    if (!info) return fail(fmt::format("无法读取应用描述文件：{}", file.string()));
    GError* raw_error = nullptr;
    if (!g_app_info_launch(G_APP_INFO(info.get()), nullptr, nullptr, &raw_error)) {
        GErrorPtr error(raw_error);
        return fail(fmt::format("启动应用失败：{}", error ? error->message : "未知错误"));
    }
    return {};
}

std::optional<fs::path> find_program_in(std::string_view name, std::string_view search_path) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) return std::nullopt;
    while (true) {
        auto colon = search_path.find(':');
        fs::path folder(search_path.substr(0, colon));
        if (folder.is_absolute()) {
            fs::path candidate = folder / fs::path(std::string(name));
            if (is_executable_file(candidate)) return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        search_path.remove_prefix(colon + 1);
    }
}

std::optional<fs::path> find_program(std::string_view name) {
    const char* path = std::getenv("PATH");
    return find_program_in(name, path != nullptr ? std::string(path) : default_search_path());
}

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
    std::vector<char*> argv{name.data()};
    std::vector<std::string> owned(args);
    for (auto& arg : owned) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    int rc = ::posix_spawn(&pid, program.c_str(), &files.actions, &attributes.attributes, argv.data(), environ);
    if (rc != 0)
        return fail(fmt::format("无法启动程序 {}：{}", program.string(),
                                std::error_code(rc, std::generic_category()).message()));
    reap_in_background(pid);
    return {};
}

}  // namespace velto::platform
