#include "base/files.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <random>

namespace velto::files {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t random_digits = 12;
constexpr std::string_view temporary_suffix = ".tmp";

Error errno_error(int err) {
    return Error(std::strerror(err));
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

Result<std::string> read_whole_file(const Path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return fail(errno_error(errno));
    // Sized up front and read in place: secrets are not left behind in outgrown buffers.
    std::string text;
    struct stat st {};
    if (::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) text.reserve(static_cast<std::size_t>(st.st_size) + 1);
    for (;;) {
        if (text.size() == text.capacity()) text.reserve(text.capacity() * 2 + 4096);
        const std::size_t filled = text.size();
        text.resize(text.capacity());
        ssize_t n = ::read(fd.get(), text.data() + filled, text.size() - filled);
        text.resize(n > 0 ? filled + static_cast<std::size_t>(n) : filled);
        if (n == 0) return text;
        if (n < 0 && errno != EINTR) return fail(errno_error(errno));
    }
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
    UniqueFd fd(::open(path.c_str(), flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC, private_file_mode));
    if (!fd.valid()) return fail(errno_error(errno));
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
