#pragma once
// Fixtures shared by the test programs: temporary folders, environment overrides, child
// processes ended by their own PID, a private Xvfb display and a private D-Bus session bus.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velto::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets (or unsets, with nullopt) a variable for the fixture's lifetime.
class ScopedEnv {
public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Points XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_STATE_HOME and HOME into a fresh folder.
class TempHome {
public:
    TempHome();
    const std::filesystem::path& root() const { return dir_.path(); }
    std::filesystem::path data_dir() const { return root() / "data" / "velto-hand"; }
    std::filesystem::path config_file() const { return root() / "config" / "velto-hand" / "config.toml"; }
    std::filesystem::path log_file() const { return root() / "state" / "velto-hand.log"; }

private:
    TempDir dir_;
    ScopedEnv home_, data_, config_, state_;
};

// A child process; terminated (SIGTERM, then SIGKILL) by its PID when the object goes away.
class ChildProcess {
public:
    ChildProcess() = default;
    // Starts argv[0] from PATH; extra environment entries are "NAME=value".
    static ChildProcess spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {},
                              const std::optional<std::filesystem::path>& output_file = std::nullopt);
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    pid_t pid() const { return pid_; }
    bool running();
    // Waits up to the deadline; the exit code, or nullopt when still running or killed by a signal.
    std::optional<int> wait_for(std::chrono::milliseconds limit);
    void terminate();

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// A private X server started with -displayfd; sets DISPLAY for its lifetime.
class Xvfb {
public:
    explicit Xvfb(int width = 1600, int height = 900, bool with_window_manager = false);
    ~Xvfb();
    const std::string& display() const { return display_; }

private:
    ChildProcess server_;
    ChildProcess window_manager_;
    std::string display_;
    std::optional<ScopedEnv> env_;
};

// A private session bus; sets DBUS_SESSION_BUS_ADDRESS for its lifetime. Given a socket path, it
// listens there (for a bus that comes up at an address a client was already given).
class DbusSession {
public:
    explicit DbusSession(const std::optional<std::filesystem::path>& socket = std::nullopt);
    ~DbusSession();
    const std::string& address() const { return address_; }

private:
    std::unique_ptr<TempDir> config_dir_;
    ChildProcess daemon_;
    std::string address_;
    std::optional<ScopedEnv> env_;
};

// A private bus and X display for a GTK test program, made before GTK starts so that GTK neither
// auto-launches a bus nor an accessibility daemon that would outlive the test.
class GtkDesktop {
public:
    GtkDesktop(int width, int height);
    bool gtk_ready() const { return gtk_ready_; }

private:
    DbusSession bus_;
    ScopedEnv no_accessibility_bus_;
    Xvfb xvfb_;
    bool gtk_ready_ = false;
};

// Polls a condition until it holds or the time runs out.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                std::chrono::milliseconds step = std::chrono::milliseconds(20));

std::string read_file(const std::filesystem::path& path);
// Writes the whole file, creating its folders.
void write_file(const std::filesystem::path& path, const std::string& content);

// The permission bits of a file or folder itself (a link is not followed); 0 when it cannot be read.
unsigned file_mode(const std::filesystem::path& path);

// Runs a shell command line to its end and gives its standard output.
std::string run_command(const std::string& command);

// The client program of this build tree.
std::string client_binary();

// A loopback port that nothing listens on (bound once, then let go), for a Hub that is down.
int closed_port();

}  // namespace velto::testing
