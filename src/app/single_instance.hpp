#pragma once
// One instance per user: an exclusive flock on a lock file, and a datagram socket on which a
// later start asks the running instance to show its window.

#include <filesystem>
#include <functional>
#include <utility>
#include <variant>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace velto::single_instance {

// The running instance's claim. Dropping it removes the socket file and releases the lock.
class Guard {
public:
    Guard(std::filesystem::path socket_path, UniqueFd lock, UniqueFd socket);
    Guard(Guard&&) noexcept = default;
    Guard& operator=(Guard&&) noexcept = default;
    ~Guard();
    int socket_fd() const { return socket_.get(); }
    const std::filesystem::path& socket_path() const { return socket_path_; }

private:
    std::filesystem::path socket_path_;
    UniqueFd lock_;
    UniqueFd socket_;
};

struct HeldElsewhere {};
using Claim = std::variant<Guard, HeldElsewhere>;

inline constexpr const char* lock_file_name = "single-instance.lock";
inline constexpr const char* socket_file_name = "single-instance.sock";

Result<Claim> claim();
Result<Claim> claim_in(const std::filesystem::path& directory);

// Up to 20 attempts, 50 ms apart.
Result<void> request_activate();
Result<void> request_activate_in(const std::filesystem::path& directory);

// Starts "velto-hand-activate", which calls on_activate once per datagram received.
void spawn_activate_listener(const Guard& guard, std::function<void()> on_activate);
void wait_for_unix_activate(UniqueFd socket, const std::function<void()>& on_activate);

}  // namespace velto::single_instance
