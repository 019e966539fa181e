// The log file as a person at a terminal leaves it: plain lines whatever standard error is, rotated
// at its size limit by the logging library, newest lines kept, every file private. One process per
// program: the logger is installed once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "base/log.hpp"
#include "test_env.hpp"

using namespace velto;

namespace {

std::string read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Standard error on a pseudo-terminal for the scope; what reached the terminal is kept.
class StderrOnTerminal {
public:
    StderrOnTerminal() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        int slave = ::open(::ptsname(master_), O_RDWR | O_NOCTTY);
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(slave, STDERR_FILENO);
        ::close(slave);
        // A full terminal would block the writer: read it as it fills.
        reader_ = std::thread([this] {
            char buf[4096];
            for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;) seen_.append(buf, static_cast<size_t>(n));
        });
    }
    ~StderrOnTerminal() { restore(); }
    bool ok() const { return saved_ >= 0; }
    std::string restore() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);  // the last slave descriptor goes: the reader sees the end
            ::close(saved_);
            saved_ = -1;
            if (reader_.joinable()) reader_.join();
            ::close(master_);
        }
        return seen_;
    }

private:
    int master_ = -1;
    int saved_ = -1;
    std::thread reader_;
    std::string seen_;
};

}  // namespace

TEST(LogFile, FromATerminalPlainLinesRotatedNewestKept) {
    velto::testing::TempDir dir;
    const auto file = dir.path() / "state" / "velto-hand.log";
    ::unsetenv("NO_COLOR");
    StderrOnTerminal terminal;
    ASSERT_TRUE(terminal.ok());
    ASSERT_TRUE(::isatty(STDERR_FILENO));

    ASSERT_TRUE(log::init(file, log::FileLimits{4096, 2}));
    auto& logger = log::get(log::target::ops);
    const int total = 400;
    for (int i = 0; i < total; ++i) logger.info("第 {} 行 line={}", i, i);
    log::append_to_file("a bare line");
    log::note_exit_reason("first reason");
    log::note_exit_reason("second reason");
    log::log_exit(0);
    std::string on_terminal = terminal.restore();

    EXPECT_NE(on_terminal.find('\x1b'), std::string::npos) << "a terminal gets colour";

    const std::vector<std::filesystem::path> files = {dir.path() / "state" / "velto-hand.2.log",
                                                      dir.path() / "state" / "velto-hand.1.log", file};
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "state" / "velto-hand.3.log"));
    std::string all;
    for (const auto& f : files) {
        ASSERT_TRUE(std::filesystem::exists(f)) << f;
        EXPECT_LE(std::filesystem::file_size(f), 4096u) << f;
        struct stat st {};
        ASSERT_EQ(::stat(f.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
        all += read_all(f);
    }
    EXPECT_EQ(all.find('\x1b'), std::string::npos) << "no escape byte in the file";

    const std::regex line_format(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO .+)");
    auto lines = lines_of(all);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.back(), lines.back().substr(0, 28) + " INFO velto-hand 退出（退出码 0）：first reason");
    EXPECT_EQ(lines[lines.size() - 2], "a bare line");
    // The kept lines are the newest ones, in order, up to the last.
    int expected = -1;
    for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
        ASSERT_TRUE(std::regex_match(lines[i], line_format)) << lines[i];
        int n = std::stoi(lines[i].substr(lines[i].rfind('=') + 1));
        if (expected >= 0) {
            EXPECT_EQ(n, expected) << lines[i];
        }
        expected = n + 1;
    }
    EXPECT_EQ(expected, total);
    EXPECT_GT(lines.size(), 20u);
    EXPECT_LT(lines.size(), static_cast<std::size_t>(total)) << "older lines are gone";
}
