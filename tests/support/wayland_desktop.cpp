#include "wayland_desktop.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velto::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* user_name = "velto-wl";

std::optional<std::pair<uid_t, gid_t>> user_ids() {
    if (const passwd* pw = ::getpwnam(user_name)) return std::pair{pw->pw_uid, pw->pw_gid};
    return std::nullopt;
}

std::string shell_quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

bool ensure_compositor_user() {
    if (user_ids()) return true;
    run_command(std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + user_name +
                " >/dev/null 2>&1");
    return user_ids().has_value();
}

WaylandCompositor::WaylandCompositor() {
    std::string pattern = (fs::temp_directory_path() / "velto-wl-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    runtime_dir_ = pattern;
}

WaylandCompositor::~WaylandCompositor() {
    no_x_env_.reset();
    wayland_env_.reset();
    runtime_env_.reset();
    server_.terminate();
    std::error_code ec;
    fs::remove_all(runtime_dir_, ec);
}

void WaylandCompositor::start(const std::vector<std::string>& command, const std::vector<std::string>& env) {
    if (!ensure_compositor_user()) {
        problem_ = "cannot create the compositor user";
        return;
    }
    auto [uid, gid] = *user_ids();
    if (::chown(runtime_dir_.c_str(), uid, gid) != 0 || ::chmod(runtime_dir_.c_str(), 0700) != 0) {
        problem_ = "cannot hand the runtime folder to the compositor user";
        return;
    }
    for (const auto& entry : fs::directory_iterator(runtime_dir_))
        if (::chown(entry.path().c_str(), uid, gid) != 0) problem_ = "cannot hand a file to the compositor user";

    // setpriv sets the death signal after dropping root (a credential change clears the one set before);
    // env empties the environment and leaves a work folder that the user may not be able to read.
    std::vector<std::string> argv{"setpriv",
                                  "--reuid=" + std::to_string(uid),
                                  "--regid=" + std::to_string(gid),
                                  "--clear-groups",
                                  "--pdeathsig=SIGTERM",
                                  "env",
                                  "-i",
                                  "-C",
                                  runtime_dir_.string(),
                                  "PATH=/usr/local/bin:/usr/bin:/bin",
                                  "HOME=" + runtime_dir_.string(),
                                  "XDG_RUNTIME_DIR=" + runtime_dir_.string(),
                                  "DBUS_SESSION_BUS_ADDRESS=disabled:"};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.insert(argv.end(), command.begin(), command.end());
    server_ = ChildProcess::spawn(argv, {}, runtime_dir_ / "compositor.log");

    bool found = eventually(
        [&] {
            for (const auto& entry : fs::directory_iterator(runtime_dir_)) {
                auto name = entry.path().filename().string();
                if (name.starts_with("wayland-") && !name.ends_with(".lock") && entry.is_socket()) {
                    socket_ = name;
                    return true;
                }
            }
            return !server_.running();
        },
        15s);
    if (!found || socket_.empty()) {
        problem_ = "the compositor did not open its socket:\n" + log();
        return;
    }
    // GTK 3 connects only by a name inside XDG_RUNTIME_DIR (an absolute WAYLAND_DISPLAY fails there).
    runtime_env_.emplace("XDG_RUNTIME_DIR", runtime_dir_.string());
    wayland_env_.emplace("WAYLAND_DISPLAY", socket_);
    no_x_env_.emplace("DISPLAY", std::nullopt);
    ready_ = true;
}

std::vector<std::string> WaylandCompositor::child_env() const {
    return {"XDG_RUNTIME_DIR=" + runtime_dir_.string(), "WAYLAND_DISPLAY=" + socket_, "GDK_BACKEND=wayland",
            "NO_AT_BRIDGE=1"};
}

std::string WaylandCompositor::log() const {
    return read_file(runtime_dir_ / "compositor.log");
}

SwayDesktop::SwayDesktop(std::vector<OutputSpec> specs) {
    // No bar, no borders, no gaps: a full-screen window covers its output exactly.
    write_file(runtime_dir() / "config",
               "default_border none\ndefault_floating_border none\nfocus_follows_mouse no\n"
               "output HEADLESS-1 resolution " +
                   std::to_string(specs.at(0).width) + "x" + std::to_string(specs[0].height) + " position " +
                   std::to_string(specs[0].x) + " " + std::to_string(specs[0].y) + "\n");
    start({"sway", "-c", (runtime_dir() / "config").string()},
          {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"});
    if (!ready_) return;
    if (!eventually([&] { return swaymsg("-t get_version").find("1.") != std::string::npos; }, 10s)) {
        ready_ = false;
        problem_ = "sway does not answer on its IPC socket:\n" + log();
        return;
    }
    for (std::size_t i = 1; i < specs.size(); ++i) {
        swaymsg("create_output");
        const auto& s = specs[i];
        swaymsg("output HEADLESS-" + std::to_string(i + 1) + " resolution " + std::to_string(s.width) + "x" +
                std::to_string(s.height) + " position " + std::to_string(s.x) + " " + std::to_string(s.y));
    }
    if (!eventually([&] { return outputs().size() == specs.size(); }, 10s)) {
        ready_ = false;
        problem_ = "sway did not make every output:\n" + swaymsg("-t get_outputs");
    }
}

SwayDesktop::~SwayDesktop() {
    if (ready_) swaymsg("exit");
}

std::string SwayDesktop::swaymsg(const std::string& arguments) const {
    std::string socket;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(runtime_dir(), ec))
        if (entry.path().filename().string().starts_with("sway-ipc.")) socket = entry.path().string();
    if (socket.empty()) return {};
    return run_command("SWAYSOCK=" + shell_quoted(socket) + " swaymsg " + arguments + " 2>&1");
}

std::vector<PlacedOutput> SwayDesktop::outputs() const {
    std::vector<PlacedOutput> out;
    auto parsed = nlohmann::json::parse(swaymsg("-r -t get_outputs"), nullptr, false);
    if (!parsed.is_array()) return out;
    for (const auto& o : parsed) {
        if (!o.value("active", false)) continue;
        const auto& rect = o["rect"];
        out.push_back({o.value("name", ""), rect.value("x", 0), rect.value("y", 0), rect.value("width", 0),
                       rect.value("height", 0)});
    }
    return out;
}

void SwayDesktop::focus_output(const std::string& name) const {
    swaymsg("focus output " + name);
}

WestonDesktop::WestonDesktop() {
    start({"weston", "--backend=headless-backend.so", "--width=1024", "--height=768", "--idle-time=0", "--no-config"},
          {});
}

std::string events_text(const std::vector<std::string>& events) {
    std::string out;
    for (const auto& e : events) out += e + "\n";
    return out;
}

}  // namespace velto::testing
