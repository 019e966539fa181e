#include "hub_sim/socket_server.hpp"

#include <arpa/inet.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace hub_sim {

namespace {

// The connection served on this thread and the bytes of the request being read from it.
struct Current {
    int sock = -1;
    std::string raw;
    bool reset = false;  // nothing more is written; closed with a reset
};
thread_local Current current;

int poll_one(int sock, short events, int timeout_ms) {
    pollfd p{sock, events, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, timeout_ms);
    } while (rc < 0 && errno == EINTR);
    return rc;
}

void address_of(int sock, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof(addr);
    int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                  : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0) return;
    char text[INET6_ADDRSTRLEN] = {};
    if (addr.ss_family == AF_INET) {
        auto* a = reinterpret_cast<sockaddr_in*>(&addr);
        ::inet_ntop(AF_INET, &a->sin_addr, text, sizeof(text));
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        ::inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof(text));
        port = ntohs(a->sin6_port);
    }
    ip = text;
}

// A buffered socket stream that keeps a copy of every byte handed to the request parser.
class CapturingStream final : public httplib::Stream {
public:
    // server_sock: the listening socket, INVALID_SOCKET once the server stops.
    CapturingStream(int sock, time_t read_timeout_sec, time_t write_timeout_sec,
                    const std::atomic<socket_t>& server_sock)
        : sock_(sock),
          read_ms_(static_cast<int>(read_timeout_sec * 1000)),
          write_ms_(static_cast<int>(write_timeout_sec * 1000)),
          server_sock_(server_sock) {}

    bool has_buffered() const { return offset_ < buffer_.size(); }

    bool is_readable() const override { return has_buffered() || poll_one(sock_, POLLIN, read_ms_) > 0; }

    // Waits for room up to the write timeout, in short slices so that a client that reads nothing
    // does not hold up the server's stop.
    bool is_writable() const override {
        if (current.reset) return false;
        for (int waited = 0;; waited += slice_ms) {
            int rc = poll_one(sock_, POLLOUT, std::min(slice_ms, write_ms_ - waited));
            if (rc != 0) return rc > 0;
            if (waited + slice_ms >= write_ms_ || server_sock_ == INVALID_SOCKET) return false;
        }
    }

    ssize_t read(char* ptr, size_t size) override {
        if (!has_buffered()) {
            if (poll_one(sock_, POLLIN, read_ms_) <= 0) return -1;
            buffer_.resize(16 * 1024);
            ssize_t n;
            do {
                n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) {
                buffer_.clear();
                offset_ = 0;
                return n;
            }
            buffer_.resize(static_cast<size_t>(n));
            offset_ = 0;
        }
        size_t n = std::min(size, buffer_.size() - offset_);
        std::memcpy(ptr, buffer_.data() + offset_, n);
        offset_ += n;
        // Only the header block is kept: bodies are in the parsed request already.
        if (current.raw.size() < 64 * 1024) current.raw.append(ptr, n);
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!is_writable()) return -1;
        ssize_t n;
        do {
            n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
        } while (n < 0 && errno == EINTR);
        return n;
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, false, ip, port); }
    socket_t socket() const override { return sock_; }

private:
    static constexpr int slice_ms = 50;
    int sock_;
    int read_ms_;
    int write_ms_;
    const std::atomic<socket_t>& server_sock_;
    std::string buffer_;
    size_t offset_ = 0;
};

}  // namespace

std::vector<std::pair<std::string, std::string>> SocketServer::current_wire_headers() {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string_view raw = current.raw;
    auto end = raw.find("\r\n\r\n");
    if (end == std::string_view::npos) return headers;
    raw = raw.substr(0, end + 2);
    // Skip the request line.
    auto pos = raw.find("\r\n");
    if (pos == std::string_view::npos) return headers;
    raw.remove_prefix(pos + 2);
    while (!raw.empty()) {
        auto eol = raw.find("\r\n");
        std::string_view line = raw.substr(0, eol);
        raw.remove_prefix(eol == std::string_view::npos ? raw.size() : eol + 2);
        auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return headers;
}

void SocketServer::drop_current_connection() {
    if (current.sock >= 0) ::shutdown(current.sock, SHUT_RDWR);
}

void SocketServer::reset_current_connection() {
    if (current.sock < 0 || current.reset) return;
    // A reset throws away what is still queued: let the bytes already written reach the client.
    for (int i = 0; i < 200; ++i) {
        int queued = 0;
        if (::ioctl(current.sock, SIOCOUTQ, &queued) != 0 || queued == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    linger no_linger{1, 0};
    ::setsockopt(current.sock, SOL_SOCKET, SO_LINGER, &no_linger, sizeof(no_linger));
    current.reset = true;
}

bool SocketServer::current_peer_closed() {
    if (current.sock < 0) return false;
    pollfd p{current.sock, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool SocketServer::wait_for_request(socket_t sock) const {
    // Idle keep-alive connections are given up promptly when the server stops.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(keep_alive_timeout_sec_);
    while (svr_sock_ != INVALID_SOCKET && std::chrono::steady_clock::now() < deadline) {
        int rc = poll_one(sock, POLLIN, 50);
        if (rc > 0) return true;
        if (rc < 0) return false;
    }
    return false;
}

bool SocketServer::process_and_close_socket(socket_t sock) {
    CapturingStream stream(static_cast<int>(sock), read_timeout_sec_, write_timeout_sec_, svr_sock_);
    current.sock = static_cast<int>(sock);
    bool ok = false;
    for (size_t left = keep_alive_max_count_; left > 0; --left) {
        if (!stream.has_buffered() && !wait_for_request(sock)) break;
        current.raw.clear();
        bool closed = false;
        ok = process_request(stream, left == 1 || svr_sock_ == INVALID_SOCKET, closed, nullptr);
        if (!ok || closed || current.reset) break;
    }
    // With SO_LINGER at zero, close() alone resets the connection; a shutdown would send a FIN first.
    if (!current.reset) ::shutdown(sock, SHUT_RDWR);
    current = {};
    ::close(sock);
    return ok;
}

}  // namespace hub_sim
