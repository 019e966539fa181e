#include "platform/linux/display_loss.hpp"

#include <fmt/format.h>
#include <glib.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/log.hpp"
#include "base/unique_fd.hpp"
#include "platform/linux/wayland/connection.hpp"
#include "platform/linux/x11/display.hpp"
#include "state/operations_record.hpp"

// Xlib last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace velto::platform::display_loss {

namespace {

// How long the lost-desktop path waits for a report the sync worker is already sending.
constexpr std::chrono::seconds report_wait{5};

struct Watch {
    std::shared_ptr<ops::InFlight> in_flight;
    std::optional<std::filesystem::path> operations_record;
};

// Lives for the rest of the process, as the handlers do.
Watch& the_watch() {
    static Watch watch;
    return watch;
}

spdlog::logger& logger() {
    return log::get(log::target::main);
}

// The display connection broke: the process ends here. Whichever thread got here first reports; any
// other waits for the end.
[[noreturn]] void on_display_lost(std::string_view said) {
    static std::atomic<bool> taken{false};
    if (taken.exchange(true)) {
        for (;;) ::pause();
    }
    const Watch& watch = the_watch();
    const auto gone = probe();
    logger().error("桌面连接已断开：{}（{}），Velto 退出", gone.value_or("显示连接中断"), said);
    if (watch.in_flight) {
        auto record = [&](const oplog::Entry& entry) {
            if (watch.operations_record) oplog::append_or_warn(*watch.operations_record, entry);
        };
        if (watch.in_flight->desktop_lost(report_wait, record))
            logger().info("已将进行中的操作上报为失败：{}", ops::desktop_lost_message);
    }
    log::note_exit_reason("桌面连接已断开");
    log::log_exit(1);
    ::_exit(1);
}

// GTK on Wayland says so in a message, and ends the process right after it. GTK logs structured,
// so its messages reach the writer, not handlers set per domain.
GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    const char* domain = nullptr;
    const char* message = nullptr;
    for (gsize i = 0; i < count; ++i) {
        if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
        if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0)
            message = static_cast<const char*>(fields[i].value);
    }
    if (g_strcmp0(domain, "Gdk") == 0 && message != nullptr && says_display_lost(message)) on_display_lost(message);
    return g_log_writer_default(level, fields, count, nullptr);
}

// Any X connection of the process that breaks (GTK's, or one of the worker's) ends here; Xlib would
// otherwise print a line and exit.
int on_x_io_error(Display* display) {
    on_display_lost(fmt::format("X 连接 {} 中断", display != nullptr ? DisplayString(display) : "?"));
}

// Whether the display server still listens. Only a socket that is not there, or that nobody accepts
// on, says it has gone: a server that is alive but refuses this client (its client limit reached, an
// authorisation refused) and a failure of this process (out of descriptors) are not a lost desktop.
enum class Reach { There, Gone, Unknown };

Reach reach_from_errno(int error) {
    switch (error) {
        case ENOENT:
        case ECONNREFUSED:
        case ENOTDIR:
            return Reach::Gone;
        case EAGAIN:  // the server's backlog is full: it is there, only busy
        case EACCES:
        case EPERM:
            return Reach::There;
        default:
            return Reach::Unknown;
    }
}

// Whether an X server answers on a connected socket. A connection can still be made to the socket of a
// server that is being killed (the kernel queues it until the listener is closed), so only an answer
// counts: any answer, a refusal included (a full client table, an authorisation refused), says the
// server is there; the connection closed unanswered says it has gone.
Reach x_server_answers(int fd) {
    // The connection setup: byte order, protocol 11.0, no authorisation.
    constexpr unsigned char setup[12] = {'l', 0, 11, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (::send(fd, setup, sizeof setup, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof setup))
        return errno == EPIPE || errno == ECONNRESET ? Reach::Gone : Reach::Unknown;
    pollfd reply{fd, POLLIN, 0};
    if (::poll(&reply, 1, 2000) != 1) return Reach::Unknown;
    unsigned char first = 0;
    const ssize_t n = ::recv(fd, &first, 1, 0);
    if (n == 1) return Reach::There;
    return n == 0 || errno == ECONNRESET ? Reach::Gone : Reach::Unknown;
}

// A short connection to a socket, closed at once; an X server is asked for its first answer.
Reach reach_socket(int family, const sockaddr* address, socklen_t length, bool x_server = false) {
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd.valid()) return Reach::Unknown;
    if (::connect(fd.get(), address, length) != 0) {
        if (errno != EINPROGRESS) return reach_from_errno(errno);
        pollfd waiting{fd.get(), POLLOUT, 0};
        if (::poll(&waiting, 1, 2000) != 1) return Reach::Unknown;
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return Reach::Unknown;
        if (error != 0) return reach_from_errno(error);
    }
    return x_server ? x_server_answers(fd.get()) : Reach::There;
}

// A local socket by path; an abstract one when `abstract` (Linux's namespace without a file).
Reach reach_local(std::string_view path, bool abstract, bool x_server = false) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return Reach::Unknown;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const auto length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    return reach_socket(AF_UNIX, reinterpret_cast<const sockaddr*>(&address), length, x_server);
}

// The X server of a display name ("[host]:number[.screen]"): its local sockets (the abstract one
// and the file), or TCP port 6000 + number on another host.
Reach reach_x(std::string_view name) {
    const auto colon = name.rfind(':');
    if (colon == std::string_view::npos) return Reach::Unknown;
    const std::string_view host = name.substr(0, colon);
    std::string_view number = name.substr(colon + 1);
    number = number.substr(0, number.find('.'));
    if (number.empty() || number.size() > 4 || number.find_first_not_of("0123456789") != std::string_view::npos)
        return Reach::Unknown;
    if (host.empty() || host == "unix") {
        const std::string path = fmt::format("/tmp/.X11-unix/X{}", number);
        const Reach abstract = reach_local(path, true, true);
        if (abstract == Reach::There) return abstract;
        const Reach file = reach_local(path, false, true);
        if (file != Reach::Gone) return file;
        return abstract == Reach::Unknown ? Reach::Unknown : Reach::Gone;
    }
    if (host.starts_with('/')) return Reach::Unknown;  // a launcher's socket: not ours to judge
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(6000 + std::stoi(std::string(number)));
    if (::getaddrinfo(std::string(host).c_str(), port.c_str(), &hints, &found) != 0) return Reach::Unknown;
    Reach reach = Reach::Unknown;
    for (addrinfo* a = found; a != nullptr && reach != Reach::There; a = a->ai_next) {
        const Reach here = reach_socket(a->ai_family, a->ai_addr, a->ai_addrlen, true);
        if (here == Reach::There || reach == Reach::Unknown) reach = here;
    }
    ::freeaddrinfo(found);
    return reach;
}

// The compositor of WAYLAND_DISPLAY: a path, or a name in XDG_RUNTIME_DIR.
Reach reach_wayland(std::string_view name) {
    std::filesystem::path path(name);
    if (!path.is_absolute()) {
        const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        if (runtime == nullptr || *runtime == '\0') return Reach::Unknown;
        path = std::filesystem::path(runtime) / path;
    }
    return reach_local(path.string(), false);
}

}  // namespace

std::optional<std::string> probe() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && *wayland != '\0') {
        if (reach_wayland(wayland) == Reach::Gone)
            return fmt::format("Wayland 合成器 {} 已无法连接", platform::wayland::display_name());
        return std::nullopt;
    }
    const char* x = std::getenv("DISPLAY");
    if (reach_x(x != nullptr ? x : "") == Reach::Gone)
        return fmt::format("X 显示 {} 已无法连接", platform::x11::display_name());
    return std::nullopt;
}

bool says_display_lost(std::string_view message) {
    // GDK's own words before it ends the process, on X11 and on Wayland.
    constexpr std::array<std::string_view, 6> signs = {
        "lost its connection to the display", "Fatal IO error",
        "Error reading events from display",  "Lost connection to Wayland compositor",
        "dispatching to Wayland display",     "Error flushing display"};
    for (auto sign : signs)
        if (message.find(sign) != std::string_view::npos) return true;
    return false;
}

void watch(std::shared_ptr<ops::InFlight> in_flight, std::optional<std::filesystem::path> operations_record) {
    the_watch() = Watch{std::move(in_flight), std::move(operations_record)};
    g_log_set_writer_func(write_log, nullptr, nullptr);
    XSetIOErrorHandler(on_x_io_error);
}

}  // namespace velto::platform::display_loss
