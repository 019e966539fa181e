#include "app/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/threads.hpp"
#include "state/paths.hpp"

namespace velto::single_instance {

namespace fs = std::filesystem;

namespace {

Error errno_error(int err) {
    return Error(std::strerror(err));
}

Result<fs::path> instance_dir() {
    auto dir = paths::app_data_local_dir();
    if (!dir) return fail("找不到本机数据目录");
    return *dir;
}

Result<void> create_dir(const fs::path& dir) {
    return files::create_private_dirs(dir);
}

// The local socket address of a path; fails when the path is too long for it.
Result<sockaddr_un> socket_address(const fs::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof(address.sun_path)) return fail(errno_error(ENAMETOOLONG));
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

}  // namespace

Guard::Guard(fs::path socket_path, UniqueFd lock, UniqueFd socket)
    : socket_path_(std::move(socket_path)), lock_(std::move(lock)), socket_(std::move(socket)) {}

Guard::~Guard() {
    if (!socket_.valid()) return;  // moved from
    std::error_code ec;
    fs::remove(socket_path_, ec);
}

Result<Claim> claim() {
    auto dir = instance_dir();
    if (!dir) return fail(dir.error());
    if (auto made = create_dir(*dir); !made) return fail(made.error());
    return claim_in(*dir);
}

Result<Claim> claim_in(const fs::path& directory) {
    if (auto made = create_dir(directory); !made) return fail(made.error());

    auto opened = files::open_private_file(directory / lock_file_name, O_WRONLY);
    if (!opened) return fail(opened.error());
    UniqueFd lock = std::move(*opened);
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return Claim(HeldElsewhere{});
        return fail(errno_error(errno));
    }

    fs::path socket_path = directory / socket_file_name;
    std::error_code ec;
    fs::remove(socket_path, ec);  // left behind by an instance that ended without clean-up

    UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return fail(errno_error(errno));
    auto address = socket_address(socket_path);
    if (!address) return fail(address.error());
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0)
        return fail(errno_error(errno));
    ::chmod(socket_path.c_str(), 0600);  // only this user may ask the running instance to show itself
    return Claim(Guard(std::move(socket_path), std::move(lock), std::move(socket)));
}

Result<void> request_activate() {
    auto dir = instance_dir();
    if (!dir) return fail(dir.error());
    Result<void> last;
    for (int attempt = 1; attempt <= 20; ++attempt) {
        last = request_activate_in(*dir);
        if (last) return last;
        if (attempt < 20) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return last;
}

Result<void> request_activate_in(const fs::path& directory) {
    UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket.valid()) return fail(errno_error(errno));
    auto address = socket_address(directory / socket_file_name);
    if (!address) return fail("无法通知已打开的 Velto：" + address.error().message());
    constexpr std::string_view word = "show";
    if (::sendto(socket.get(), word.data(), word.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&*address),
                 sizeof(*address)) < 0)
        return fail(std::string("无法通知已打开的 Velto：") + std::strerror(errno));
    return {};
}

void spawn_activate_listener(const Guard& guard, std::function<void()> on_activate) {
    UniqueFd duplicate(::fcntl(guard.socket_fd(), F_DUPFD_CLOEXEC, 0));
    if (!duplicate.valid()) {
        log::get(log::target::single_instance).warn("无法监听已有实例唤醒：{}", std::strerror(errno));
        return;
    }
    // Without the listener a second start still ends; only the window is not brought forward.
    auto socket = std::make_shared<UniqueFd>(std::move(duplicate));
    threads::spawn_detached("velto-hand-activate", [socket, callback = std::move(on_activate)] {
        wait_for_unix_activate(std::move(*socket), callback);
    });
}

void wait_for_unix_activate(UniqueFd socket, const std::function<void()>& on_activate) {
    char buffer[16];
    while (true) {
        ssize_t n = ::recv(socket.get(), buffer, sizeof(buffer), 0);
        if (n >= 0) {
            on_activate();
        } else if (errno != EINTR) {
            return;
        }
    }
}

}  // namespace velto::single_instance
