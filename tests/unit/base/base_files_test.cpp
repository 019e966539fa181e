#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>

#include "base/files.hpp"
#include "base/unique_fd.hpp"
#include "test_env.hpp"

using namespace velto;
using velto::testing::read_file;
using velto::testing::TempDir;
using velto::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Sets the process umask for one scope.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(old_); }

private:
    mode_t old_;
};

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(PrivateFile, WritesWholeContentPrivatelyWhateverTheUmask) {
    for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
        TempDir dir;
        ScopedUmask umask(mask);
        auto target = dir.path() / "a" / "b" / "session.json";
        ASSERT_TRUE(files::write_private_file(target, "first")) << mask;
        ASSERT_TRUE(files::write_private_file(target, "second, longer")) << mask;
        EXPECT_EQ(read_file(target), "second, longer");
        EXPECT_EQ(velto::testing::file_mode(target), 0600u) << mask;
        EXPECT_EQ(velto::testing::file_mode(dir.path() / "a"), 0700u) << mask;
        EXPECT_EQ(velto::testing::file_mode(dir.path() / "a" / "b"), 0700u) << mask;
        EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"session.json"});
    }
}

TEST(PrivateFile, ReplacesALinkNotItsTargetAndLeavesNoTemporaryOnFailure) {
    TempDir dir;
    write_file(dir.path() / "elsewhere", "untouched");
    fs::create_symlink(dir.path() / "elsewhere", dir.path() / "link");
    ASSERT_TRUE(files::write_private_file(dir.path() / "link", "new"));
    EXPECT_EQ(read_file(dir.path() / "elsewhere"), "untouched");
    EXPECT_FALSE(fs::is_symlink(dir.path() / "link"));
    EXPECT_EQ(read_file(dir.path() / "link"), "new");

    fs::create_directories(dir.path() / "occupied" / "inner");  // rename over a non-empty folder fails
    EXPECT_FALSE(files::write_private_file(dir.path() / "occupied", "x"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"elsewhere", "link", "occupied"}));
}

TEST(PrivateFile, OpenCreatesPrivateTightensAndRefusesLinks) {
    TempDir dir;
    ScopedUmask umask(0);
    auto fresh = files::open_private_file(dir.path() / "fresh.log", O_WRONLY | O_APPEND);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(velto::testing::file_mode(dir.path() / "fresh.log"), 0600u);

    write_file(dir.path() / "old.log", "kept");
    fs::permissions(dir.path() / "old.log", fs::perms(0644));
    auto old = files::open_private_file(dir.path() / "old.log", O_WRONLY | O_APPEND);
    ASSERT_TRUE(old);
    EXPECT_EQ(velto::testing::file_mode(dir.path() / "old.log"), 0600u);
    EXPECT_EQ(read_file(dir.path() / "old.log"), "kept");

    fs::create_symlink(dir.path() / "old.log", dir.path() / "link.log");
    EXPECT_FALSE(files::open_private_file(dir.path() / "link.log", O_WRONLY));
}

TEST(PrivateFile, ReadsWholeFilesOfAnySize) {
    TempDir dir;
    std::string big(100000, 'x');
    big += "end";
    for (const std::string& content : {std::string(), std::string("short"), big}) {
        write_file(dir.path() / "f", content);
        auto text = files::read_whole_file(dir.path() / "f");
        ASSERT_TRUE(text);
        EXPECT_EQ(*text, content);
    }
    EXPECT_FALSE(files::read_whole_file(dir.path() / "missing"));
}

TEST(PrivateFile, TemporaryNamesAreRecognisedAndStaleOnesRemoved) {
    struct Case {
        std::string name;
        bool temporary;
    };
    const std::vector<Case> cases{
        {".session.json.0123456789ab.tmp", true},
        {".machine_id.fedcba987654.tmp", true},
        {".x.000000000000.tmp", true},
        {"session.json.0123456789ab.tmp", false},   // no leading dot
        {".session.json.0123456789AB.tmp", false},  // our digits are lower case
        {".session.json.0123456789a.tmp", false},   // too few digits
        {"..0123456789ab.tmp", false},              // no target name
        {".session.json.0123456789ab.tmpx", false},
        {"session.json", false},
        {"session.tmp", false},
    };
    TempDir dir;
    for (const auto& [name, temporary] : cases) {
        EXPECT_EQ(files::is_private_temporary_name(name), temporary) << name;
        write_file(dir.path() / name, "x");
    }
    fs::create_directories(dir.path() / "sub");
    write_file(dir.path() / "sub" / ".inner.0123456789ab.tmp", "x");  // only the folder itself is swept

    EXPECT_EQ(files::remove_stale_temporaries(dir.path()), 3u);
    for (const auto& [name, temporary] : cases) EXPECT_EQ(fs::exists(dir.path() / name), !temporary) << name;
    EXPECT_TRUE(fs::exists(dir.path() / "sub" / ".inner.0123456789ab.tmp"));
    EXPECT_EQ(files::remove_stale_temporaries(dir.path() / "missing"), 0u);
}

TEST(PrivateFile, TightenTreeTakesGroupAndOtherAwayWithoutFollowingLinks) {
    TempDir outside;
    write_file(outside.path() / "shared.txt", "x");
    fs::permissions(outside.path() / "shared.txt", fs::perms(0644));
    fs::permissions(outside.path(), fs::perms(0755));

    TempDir dir;
    auto root = dir.path() / "data";
    write_file(root / "webview" / "cookies.sqlite", "x");
    write_file(root / "session.json", "x");
    write_file(root / "tool", "x");
    fs::permissions(root / "webview" / "cookies.sqlite", fs::perms(0644));
    fs::permissions(root / "session.json", fs::perms(0666));
    fs::permissions(root / "tool", fs::perms(0755));
    fs::permissions(root / "webview", fs::perms(0755));
    fs::permissions(root, fs::perms(0775));
    fs::create_symlink(outside.path() / "shared.txt", root / "link.txt");
    fs::create_directory_symlink(outside.path(), root / "linked-dir");

    EXPECT_EQ(files::tighten_tree(root), 0u);
    EXPECT_EQ(velto::testing::file_mode(root), 0700u);
    EXPECT_EQ(velto::testing::file_mode(root / "webview"), 0700u);
    EXPECT_EQ(velto::testing::file_mode(root / "webview" / "cookies.sqlite"), 0600u);
    EXPECT_EQ(velto::testing::file_mode(root / "session.json"), 0600u);
    EXPECT_EQ(velto::testing::file_mode(root / "tool"), 0700u);
    EXPECT_EQ(velto::testing::file_mode(outside.path() / "shared.txt"), 0644u);
    EXPECT_EQ(velto::testing::file_mode(outside.path()), 0755u);
    EXPECT_EQ(files::tighten_tree(dir.path() / "missing"), 0u);
}

// The running instance's activation socket lives in the data folder: it cannot be opened like a file,
// and a private one needs nothing done.
TEST(PrivateFile, TightenTreeTakesLocalSocketsWithoutAWarning) {
    TempDir dir;
    auto root = dir.path() / "data";
    fs::create_directories(root);
    fs::permissions(root, fs::perms(0700));
    struct Case {
        const char* name;
        unsigned mode;
    };
    for (const auto& [name, mode] : {Case{"private.sock", 0600}, Case{"open.sock", 0666}}) {
        UniqueFd socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        ASSERT_TRUE(socket.valid());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (root / name).native();
        ASSERT_LT(path.size(), sizeof(address.sun_path));
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        fs::permissions(root / name, fs::perms(mode));
    }
    EXPECT_EQ(files::tighten_tree(root), 0u);
    EXPECT_EQ(velto::testing::file_mode(root / "private.sock"), 0600u);
    EXPECT_EQ(velto::testing::file_mode(root / "open.sock"), 0600u);
}
