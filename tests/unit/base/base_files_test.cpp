#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cstring>
#include <functional>
#include <future>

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

namespace {

// What can be planted where the client keeps a private file; each made at `path`.
struct Trap {
    const char* name;
    std::function<void(const fs::path& path, const fs::path& scratch)> plant;
    const char* said;  // what the sentence names
};

const std::vector<Trap>& traps() {
    static const std::vector<Trap> all = {
        {"a link to /dev/zero", [](const fs::path& p, const fs::path&) { fs::create_symlink("/dev/zero", p); },
         "不是普通文件（符号链接）"},
        {"a FIFO", [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "不是普通文件（命名管道）"},
        {"a folder", [](const fs::path& p, const fs::path&) { fs::create_directories(p / "inside"); },
         "不是普通文件（文件夹）"},
        {"a file of a gigabyte (sparse)",
         [](const fs::path& p, const fs::path&) {
             write_file(p, "[");
             fs::resize_file(p, std::uintmax_t{1} << 30);
         },
         "过大（超过 1048576 字节）"},
        {"a link to a real file",
         [](const fs::path& p, const fs::path& scratch) {
             write_file(scratch / "real.json", "[]");
             fs::create_symlink(scratch / "real.json", p);
         },
         "不是普通文件（符号链接）"},
        {"a local socket",
         [](const fs::path& p, const fs::path&) {
             int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             std::strncpy(address.sun_path, p.c_str(), sizeof(address.sun_path) - 1);
             ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
             ::close(s);
         },
         "不是普通文件（套接字）"},
    };
    return all;
}

// Runs `read` apart, so that a read that blocks fails the test instead of hanging it: after a
// generous ceiling a writer opens the FIFO, which lets the read end.
template <class Read>
auto without_hanging(const fs::path& path, Read read) {
    auto running = std::async(std::launch::async, read);
    if (running.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the read waited on " << path;
        UniqueFd writer(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    }
    return running.get();
}

std::vector<std::string> names_starting(const fs::path& dir, const std::string& prefix) {
    std::vector<std::string> names;
    for (const auto& name : names_in(dir))
        if (name.starts_with(prefix)) names.push_back(name);
    return names;
}

}  // namespace

TEST(PrivateFile, AReadTakesOnlyARegularFileOfSaneSizeAndSetsTheRestAside) {
    for (const auto& trap : traps()) {
        SCOPED_TRACE(trap.name);
        TempDir dir, scratch;
        const auto path = dir.path() / "in_flight.json";
        trap.plant(path, scratch.path());
        auto text = without_hanging(path, [&] {
            try {
                return files::read_whole_file(path);
            } catch (const std::exception& e) {
                return Result<std::string>(fail(std::string("threw ") + e.what()));
            }
        });
        ASSERT_FALSE(text);
        const std::string said = text.error().message();
        EXPECT_NE(said.find(path.string() + " " + trap.said + "，已移到 in_flight.json.bad-"), std::string::npos)
            << said;
        // Set aside, so that the next start meets nothing there; a link's target is left as it was.
        EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
        const auto aside = names_starting(dir.path(), "in_flight.json.bad-");
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_NE(said.find(aside.front()), std::string::npos);
        if (fs::exists(scratch.path() / "real.json")) {
            EXPECT_EQ(read_file(scratch.path() / "real.json"), "[]");
        }
    }
}

TEST(PrivateFile, SetAsideNamesNeverReplaceAnEarlierOne) {
    TempDir dir;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(::mkfifo((dir.path() / "session.json").c_str(), 0600), 0);
        EXPECT_FALSE(files::read_whole_file(dir.path() / "session.json"));
    }
    EXPECT_EQ(names_starting(dir.path(), "session.json.bad-").size(), 3u);
    using namespace std::chrono;
    EXPECT_EQ(files::set_aside_name("enabled.json", sys_days{2026y / 3 / 4} + 5h + 6min + 7s),
              "enabled.json.bad-20260304T050607Z");
}

TEST(PrivateFile, ASharedFileIsReadThroughLinksButNeverWaitedOnOrMoved) {
    TempDir dir;
    write_file(dir.path() / "real.toml", "hub_url = \"https://a.test\"\n");
    fs::create_symlink(dir.path() / "real.toml", dir.path() / "linked.toml");
    auto linked = files::read_shared_file(dir.path() / "linked.toml");
    ASSERT_TRUE(linked);
    EXPECT_EQ(*linked, "hub_url = \"https://a.test\"\n");

    fs::create_symlink("/dev/zero", dir.path() / "zero.toml");
    ASSERT_EQ(::mkfifo((dir.path() / "fifo.toml").c_str(), 0600), 0);
    for (const char* name : {"zero.toml", "fifo.toml"}) {
        const auto path = dir.path() / name;
        auto text = without_hanging(path, [&] { return files::read_shared_file(path); });
        ASSERT_FALSE(text) << name;
        EXPECT_NE(text.error().message().find("不是普通文件"), std::string::npos) << text.error().message();
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << "not ours to move: " << name;
    }
}

TEST(PrivateFile, OpeningForWritesNeverWaitsOnAFifoNorOpensAnythingButAFile) {
    for (const auto& trap : traps()) {
        SCOPED_TRACE(trap.name);
        TempDir dir, scratch;
        const auto path = dir.path() / "operations.jsonl";
        trap.plant(path, scratch.path());
        auto opened = without_hanging(path, [&] { return files::open_private_file(path, O_WRONLY | O_APPEND); });
        if (std::string(trap.name).starts_with("a file of")) {
            EXPECT_TRUE(opened);  // a large file is appended to; its size is the writer's business
            continue;
        }
        ASSERT_FALSE(opened);
        EXPECT_NE(opened.error().message().find(trap.said), std::string::npos) << opened.error().message();
    }
    // A regular file opened this way writes as usual (the non-blocking flag is taken off).
    TempDir dir;
    auto fd = files::open_private_file(dir.path() / "plain.log", O_WRONLY | O_APPEND);
    ASSERT_TRUE(fd);
    EXPECT_EQ(::fcntl(fd->get(), F_GETFL) & O_NONBLOCK, 0);
}

TEST(PrivateFile, SystemReasonsAreOurOwnSentencesWhateverTheLocale) {
    TempDir dir;
    auto missing = files::read_whole_file(dir.path() / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "文件或文件夹不存在");
    write_file(dir.path() / "file", "x");
    auto not_a_folder = files::write_private_file(dir.path() / "file" / "x", "y");
    ASSERT_FALSE(not_a_folder);
    EXPECT_EQ(not_a_folder.error().message(), "路径中有一项不是文件夹");
}
