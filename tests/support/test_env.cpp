#include "test_env.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace velto::testing {

namespace fs = std::filesystem;

namespace {

// The clients the tests start show the Chinese interface whatever language the person running the
// tests reads (a test of the reader's language sets its own); the other locale categories stay theirs.
const bool chinese_interface_for_clients = [] {
    if (const char* all = std::getenv("LC_ALL"); all != nullptr && *all != '\0') ::setenv("LANG", all, 1);
    ::unsetenv("LC_ALL");
    ::unsetenv("LANGUAGE");
    ::setenv("LC_MESSAGES", "C", 1);
    return true;
}();

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "velto-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value)
        ::setenv(name_.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
}

TempHome::TempHome()
    : home_("HOME", dir_.path().string()),
      data_("XDG_DATA_HOME", (dir_.path() / "data").string()),
      config_("XDG_CONFIG_HOME", (dir_.path() / "config").string()),
      state_("XDG_STATE_HOME", (dir_.path() / "state").string()) {}

ChildProcess ChildProcess::spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
                                 const std::optional<fs::path>& output_file) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) env_strings.emplace_back(*e);
    for (const auto& extra : extra_env) {
        auto name = extra.substr(0, extra.find('=') + 1);
        std::erase_if(env_strings, [&](const std::string& s) { return s.starts_with(name); });
        env_strings.push_back(extra);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // A test killed by its time-out must not leave its X server or bus behind.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (output_file) {
            int fd = ::open(output_file->c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
                ::close(fd);
            }
        }
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ChildProcess child;
    child.pid_ = pid;
    return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_), status_(other.status_) {
    other.pid_ = -1;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        terminate();
        pid_ = other.pid_;
        status_ = other.status_;
        other.pid_ = -1;
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    terminate();
}

bool ChildProcess::running() {
    if (pid_ <= 0 || status_) return false;
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
        status_ = status;
        return false;
    }
    return r == 0;
}

std::optional<int> ChildProcess::wait_for(std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!status_ || !WIFEXITED(*status_)) return std::nullopt;
    return WEXITSTATUS(*status_);
}

void ChildProcess::terminate() {
    if (pid_ <= 0) return;
    if (running()) {
        ::kill(pid_, SIGTERM);
        if (wait_for(std::chrono::seconds(3)); running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_ = -1;
}

namespace {

std::string read_line_from_fd(int fd, std::chrono::milliseconds limit) {
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + limit;
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
        char c;
        ssize_t n = ::read(fd, &c, 1);
        if (n == 1) {
            if (c == '\n') return line;
            line.push_back(c);
        } else if (n == 0) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    return line;
}

}  // namespace

Xvfb::Xvfb(int width, int height, bool with_window_manager) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // The write end must survive exec: it is the only way Xvfb tells us its display number.
    server_ = ChildProcess::spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", geometry, "-nolisten",
                                   "tcp", "-noreset", "+extension", "XTEST", "+extension", "RANDR"});
    ::close(fds[1]);
    std::string number = read_line_from_fd(fds[0], std::chrono::seconds(20));
    ::close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not report a display");
    display_ = ":" + number;
    env_.emplace("DISPLAY", display_);
    if (with_window_manager) {
        window_manager_ = ChildProcess::spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + display_});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

Xvfb::~Xvfb() {
    window_manager_.terminate();
    server_.terminate();
}

DbusSession::DbusSession(const std::optional<fs::path>& socket) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    // No service directories: nothing is activated on demand (such as the accessibility bus),
    // so no daemon outlives the test.
    config_dir_ = std::make_unique<TempDir>();
    auto config = config_dir_->path() / "session.conf";
    std::ofstream(config) << R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>)" << (socket ? "unix:path=" + socket->string() : "unix:tmpdir=" + config_dir_->path().string())
                          << R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";
    daemon_ = ChildProcess::spawn({"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nosyslog",
                                   "--print-address=" + std::to_string(fds[1])});
    ::close(fds[1]);
    address_ = read_line_from_fd(fds[0], std::chrono::seconds(20));
    ::close(fds[0]);
    if (address_.empty()) throw std::runtime_error("dbus-daemon did not report an address");
    env_.emplace("DBUS_SESSION_BUS_ADDRESS", address_);
}

DbusSession::~DbusSession() {
    daemon_.terminate();
}

GtkDesktop::GtkDesktop(int width, int height)
    : no_accessibility_bus_("NO_AT_BRIDGE", "1"), xvfb_(width, height), gtk_ready_(gtk_init_check(nullptr, nullptr)) {}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                std::chrono::milliseconds step) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

void write_file(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

unsigned file_mode(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

std::string run_command(const std::string& command) {
    std::string output;
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof(buffer), pipe)) output.append(buffer, n);
    ::pclose(pipe);
    return output;
}

int closed_port() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string client_binary() {
    return std::string(VELTO_TEST_BINARY_DIR) + "/velto-hand";
}

}  // namespace velto::testing
