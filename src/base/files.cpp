#include "base/files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <random>

#include "base/system_reason.hpp"

namespace velto::files {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t random_digits = 12;
constexpr std::string_view temporary_suffix = ".tmp";

// The system's reason in our own words: strerror's text would follow the locale into the log.
Error errno_error(int err) {
    return Error(system_reason::of_errno(err));
}

// What a path holds instead of a regular file, for the sentence.
const char* kind_of(mode_t mode) {
    if (S_ISLNK(mode)) return "符号链接";
    if (S_ISFIFO(mode)) return "命名管道";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "设备文件";
    if (S_ISDIR(mode)) return "文件夹";
    if (S_ISSOCK(mode)) return "套接字";
    return "特殊文件";
}

std::string not_regular(mode_t mode) {
    return fmt::format("不是普通文件（{}）", kind_of(mode));
}

std::string too_large(std::size_t max_bytes) {
    return fmt::format("过大（超过 {} 字节）", max_bytes);
}

// A read that did not give the content: either the path holds something that is not a regular file
// of sane size (`trap`, which may be set aside), or the system refused (absent, no permission, ...).
struct Refused {
    std::string reason;
    bool trap = false;
};

// Opens and reads only a regular file of at most `max_bytes`. The type is checked by name before
// anything is opened (opening a FIFO or a device can block or act), and again on what was opened.
std::expected<std::string, Refused> read_regular(const Path& path, std::size_t max_bytes, bool follow_links) {
    struct stat st {};
    const int looked = follow_links ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (looked != 0) return std::unexpected(Refused{system_reason::of_errno(errno)});
    if (!S_ISREG(st.st_mode)) return std::unexpected(Refused{not_regular(st.st_mode), true});
    if (static_cast<std::uintmax_t>(st.st_size) > max_bytes)
        return std::unexpected(Refused{too_large(max_bytes), true});

    const int no_follow = follow_links ? 0 : O_NOFOLLOW;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | no_follow));
    if (!fd.valid()) {
        const int err = errno;
        // Replaced by a link, FIFO or socket since the look: still a trap.
        if ((err == ELOOP || err == ENXIO) && ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return std::unexpected(Refused{not_regular(st.st_mode), true});
        return std::unexpected(Refused{system_reason::of_errno(err)});
    }
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(Refused{system_reason::of_errno(errno)});
    if (!S_ISREG(st.st_mode)) return std::unexpected(Refused{not_regular(st.st_mode), true});

    // Sized up front and read in place: secrets are not left behind in outgrown buffers. One byte more
    // than allowed tells a file that grew past the limit.
    std::string text;
    text.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), max_bytes) + 1);
    for (;;) {
        if (text.size() == text.capacity()) text.reserve(std::min(text.capacity() * 2 + 4096, max_bytes + 1));
        const std::size_t filled = text.size();
        text.resize(text.capacity());
        ssize_t n = ::read(fd.get(), text.data() + filled, text.size() - filled);
        text.resize(n > 0 ? filled + static_cast<std::size_t>(n) : filled);
        if (text.size() > max_bytes) return std::unexpected(Refused{too_large(max_bytes), true});
        if (n == 0) return text;
        if (n < 0 && errno != EINTR) return std::unexpected(Refused{system_reason::of_errno(errno)});
    }
}

// Renames what is at `path` to a free "<name>.bad-<time>" name beside it; the new path.
Result<Path> rename_aside(const Path& path) {
    const std::string base = set_aside_name(path.filename().string(), std::chrono::system_clock::now());
    for (int n = 1; n <= 20; ++n) {
        const Path target = path.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
        if (errno == EEXIST) continue;
        if (errno != EINVAL && errno != ENOSYS) return fail(errno_error(errno));
        // A file system without RENAME_NOREPLACE: look first.
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0) continue;
        if (::rename(path.c_str(), target.c_str()) == 0) return target;
        return fail(errno_error(errno));
    }
    return fail(errno_error(EEXIST));
}

std::string random_hex() {
    std::array<unsigned char, random_digits / 2> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
        std::random_device device;
        for (auto& b : bytes) b = static_cast<unsigned char>(device());
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char b : bytes) {
        text.push_back(digits[b >> 4]);
        text.push_back(digits[b & 0xf]);
    }
    return text;
}

// A temporary file being written; removed when dropped unless it was renamed into place.
class Temporary {
public:
    Temporary(Path path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}
    Temporary(Temporary&& other) noexcept : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}
    Temporary& operator=(Temporary&&) = delete;
    ~Temporary() {
        fd_.reset();
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    int fd() const { return fd_.get(); }
    Result<void> rename_to(const Path& target) {
        fd_.reset();
        if (::rename(path_.c_str(), target.c_str()) != 0) return fail(errno_error(errno));
        path_.clear();
        return {};
    }

private:
    Path path_;
    UniqueFd fd_;
};

// A new file beside the target that no other writer can share, mode 0600 from the start.
Result<Temporary> create_temporary(const Path& dir, const std::string& target_name) {
    int last_error = EEXIST;
    for (int attempt = 0; attempt < 16 && last_error == EEXIST; ++attempt) {
        Path path = dir / ("." + target_name + "." + random_hex() + std::string(temporary_suffix));
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, private_file_mode));
        if (!fd.valid()) {
            last_error = errno;
            continue;
        }
        Temporary temporary(std::move(path), std::move(fd));
        // The umask can only take bits away; set the exact mode so the file is usable and private.
        if (::fchmod(temporary.fd(), private_file_mode) != 0) return fail(errno_error(errno));
        return temporary;
    }
    return fail(errno_error(last_error));
}

// Makes a rename inside the folder survive a power loss.
Result<void> sync_dir(const Path& dir) {
    UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.valid()) return fail(errno_error(errno));
    if (::fsync(fd.get()) != 0 && errno != EINVAL) return fail(errno_error(errno));
    return {};
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// A local socket cannot be opened (ENXIO): its mode is set by name, never through a link.
Result<void> tighten_socket(const Path& path, mode_t mode) {
    if ((mode & 07077) == 0) return {};
    if (::fchmodat(AT_FDCWD, path.c_str(), mode & 0700, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno_error(errno));
    return {};
}

// Takes group and other permissions away from a folder, regular file or local socket; links and the
// rest are left.
Result<void> tighten_entry(const Path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return tighten_socket(path, st.st_mode);
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno == ENOENT || errno == ELOOP) return {};  // gone, or a symbolic link
        if (errno != EACCES) return fail(errno_error(errno));
        // Unreadable to its owner: judge by name, still never through a link.
        if (::lstat(path.c_str(), &st) != 0) return fail(errno_error(errno));
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return {};
        if ((st.st_mode & 07077) == 0) return {};
        if (::chmod(path.c_str(), st.st_mode & 0700) != 0) return fail(errno_error(errno));
        return {};
    }
    if (::fstat(fd.get(), &st) != 0) return fail(errno_error(errno));
    if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return {};
    if ((st.st_mode & 07077) == 0) return {};
    if (::fchmod(fd.get(), st.st_mode & 0700) != 0) return fail(errno_error(errno));
    return {};
}

}  // namespace

Result<std::string> read_whole_file(const Path& path, std::size_t max_bytes) {
    auto text = read_regular(path, max_bytes, false);
    if (text) return std::move(*text);
    if (!text.error().trap) return fail(Error(text.error().reason));
    auto aside = rename_aside(path);
    if (!aside)
        return fail(
            Error(fmt::format("{} {}，也未能移开：{}", path.string(), text.error().reason, aside.error().message())));
    return fail(Error(fmt::format("{} {}，已移到 {}", path.string(), text.error().reason, aside->filename().string())));
}

Result<std::string> read_shared_file(const Path& path, std::size_t max_bytes) {
    auto text = read_regular(path, max_bytes, true);
    if (text) return std::move(*text);
    if (!text.error().trap) return fail(Error(text.error().reason));
    return fail(Error(fmt::format("{} {}", path.string(), text.error().reason)));
}

Result<Path> set_aside(const Path& path) {
    return rename_aside(path);
}

bool holds_other_than_a_file(const Path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

std::string set_aside_name(const std::string& file_name, std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return fmt::format("{}.bad-{:04}{:02}{:02}T{:02}{:02}{:02}Z", file_name, tm.tm_year + 1900, tm.tm_mon + 1,
                       tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

Result<void> create_private_dirs(const Path& dir) {
    Path prefix;
    for (const auto& part : dir) {
        prefix /= part;
        if (::mkdir(prefix.c_str(), private_dir_mode) == 0) {
            if (::chmod(prefix.c_str(), private_dir_mode) != 0) return fail(errno_error(errno));
        } else if (errno != EEXIST) {
            return fail(errno_error(errno));
        }
    }
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return fail(errno_error(ENOTDIR));
    return {};
}

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_error(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<UniqueFd> open_private_file(const Path& path, int flags) {
    // Not blocking: a FIFO planted at the path would hold a writer until someone reads it.
    UniqueFd fd(
        ::open(path.c_str(), flags | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, private_file_mode));
    struct stat st {};
    if (!fd.valid()) {
        const int err = errno;
        if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            return fail(Error(fmt::format("{} {}", path.string(), not_regular(st.st_mode))));
        return fail(errno_error(err));
    }
    if (::fstat(fd.get(), &st) != 0) return fail(errno_error(errno));
    if (!S_ISREG(st.st_mode)) return fail(Error(fmt::format("{} {}", path.string(), not_regular(st.st_mode))));
    // A regular file never blocks; the flag goes so that the caller's writes are plain ones.
    if (const int status = ::fcntl(fd.get(), F_GETFL);
        status < 0 || ::fcntl(fd.get(), F_SETFL, status & ~O_NONBLOCK) != 0)
        return fail(errno_error(errno));
    if (::fchmod(fd.get(), private_file_mode) != 0) return fail(errno_error(errno));
    return fd;
}

Result<void> write_private_file(const Path& path, std::string_view bytes) {
    const Path dir = path.has_parent_path() ? path.parent_path() : Path(".");
    if (auto made = create_private_dirs(dir); !made) return made;
    auto temporary = create_temporary(dir, path.filename().string());
    if (!temporary) return fail(temporary.error());
    if (auto written = write_all(temporary->fd(), bytes); !written) return written;
    if (::fsync(temporary->fd()) != 0) return fail(errno_error(errno));
    if (auto renamed = temporary->rename_to(path); !renamed) return renamed;
    return sync_dir(dir);
}

bool is_private_temporary_name(std::string_view name) {
    // "." + at least one character + "." + the random digits + ".tmp"
    if (name.size() < 1 + 1 + 1 + random_digits + temporary_suffix.size()) return false;
    if (!name.starts_with('.') || !name.ends_with(temporary_suffix)) return false;
    name.remove_suffix(temporary_suffix.size());
    std::string_view digits = name.substr(name.size() - random_digits);
    name.remove_suffix(random_digits);
    for (char c : digits)
        if (!is_hex_digit(c)) return false;
    return name.ends_with('.');
}

std::size_t remove_stale_temporaries(const Path& dir) {
    std::size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        if (!is_private_temporary_name(it->path().filename().native())) continue;
        std::error_code ignored;
        if (fs::remove(it->path(), ignored)) ++removed;  // removes a link itself, never its target
    }
    return removed;
}

std::size_t tighten_tree(const Path& dir) {
    std::size_t failures = tighten_entry(dir) ? 0 : 1;
    std::error_code ec;
    auto options = fs::directory_options::skip_permission_denied;
    for (fs::recursive_directory_iterator it(dir, options, ec), end; !ec && it != end; it.increment(ec))
        if (!tighten_entry(it->path())) ++failures;
    return failures;
}

Result<void> tighten_file(const Path& path) {
    return tighten_entry(path);
}

}  // namespace velto::files
