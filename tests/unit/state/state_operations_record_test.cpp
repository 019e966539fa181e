// The local operations record: one JSON line per operation, private, rotated at its bound.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>

#include "base/json.hpp"
#include "state/operations_record.hpp"
#include "state/paths.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace std::chrono_literals;
using velto::testing::file_mode;
using velto::testing::read_file;

namespace {

oplog::Entry entry(std::string id = "op-1") {
    oplog::Entry e;
    e.started = std::chrono::system_clock::time_point(1'765'950'385'123ms);  // 2025-12-17T05:46:25.123Z
    e.operation_id = std::move(id);
    e.kind = "mouse_click";
    e.outcome = "done";
    e.message = "已点击";
    e.duration = 42ms;
    return e;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

TEST(OperationsRecordLine, HoldsTheFieldsInOrderOnOneLine) {
    EXPECT_EQ(oplog::line_of(entry()),
              R"({"time":"2025-12-17T05:46:25.123Z","operation_id":"op-1","kind":"mouse_click","outcome":"done",)"
              R"("message":"已点击","duration_ms":42})"
              "\n");

    // Typed text is there only as its length; a message with a line break stays on one line.
    auto typed = entry();
    typed.kind = "type_text";
    typed.outcome = "failed";
    typed.message = "已在本机暂停远程操控\n第二行";
    typed.text_chars = 7;
    typed.started = std::chrono::system_clock::time_point(0ms);
    const std::string line = oplog::line_of(typed);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    auto parsed = json::parse_strict(line);
    ASSERT_TRUE(parsed);
    EXPECT_EQ((*parsed)["time"], "1970-01-01T00:00:00.000Z");
    EXPECT_EQ((*parsed)["text_chars"], 7);
    EXPECT_EQ((*parsed)["message"], "已在本机暂停远程操控\n第二行");
}

TEST(OperationsRecordFile, AppendsPrivatelyAndKeepsOnePreviousFileAtTheBound) {
    velto::testing::TempHome home;
    auto path = paths::operations_record_path();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, home.root() / "state" / "velto-hand" / "operations.jsonl");

    const std::size_t line_size = oplog::line_of(entry("op-1")).size();
    const std::uintmax_t bound = line_size * 3;  // three lines fit, the fourth starts a new file
    for (int i = 1; i <= 3; ++i) ASSERT_TRUE(oplog::append(*path, entry("op-" + std::to_string(i)), bound));
    EXPECT_EQ(lines_of(read_file(*path)).size(), 3u);
    EXPECT_EQ(file_mode(*path), 0600u);
    EXPECT_EQ(file_mode(path->parent_path()), 0700u);
    EXPECT_FALSE(std::filesystem::exists(oplog::previous_file(*path)));

    ASSERT_TRUE(oplog::append(*path, entry("op-4"), bound));
    auto current = lines_of(read_file(*path));
    auto previous = lines_of(read_file(oplog::previous_file(*path)));
    ASSERT_EQ(current.size(), 1u);
    EXPECT_NE(current[0].find("\"op-4\""), std::string::npos);
    ASSERT_EQ(previous.size(), 3u);
    EXPECT_NE(previous[2].find("\"op-3\""), std::string::npos);

    // The next rotation replaces the previous file: at most two files, about twice the bound.
    for (int i = 5; i <= 7; ++i) ASSERT_TRUE(oplog::append(*path, entry("op-" + std::to_string(i)), bound));
    previous = lines_of(read_file(oplog::previous_file(*path)));
    ASSERT_EQ(previous.size(), 3u);
    EXPECT_NE(previous[0].find("\"op-4\""), std::string::npos);
    EXPECT_EQ(file_mode(oplog::previous_file(*path)), 0600u);

    // A record someone made readable is made private again on the next line.
    std::filesystem::permissions(*path, std::filesystem::perms(0644));
    ASSERT_TRUE(oplog::append(*path, entry("op-8"), bound));
    EXPECT_EQ(file_mode(*path), 0600u);
}

TEST(OperationsRecordFile, ALineLongerThanTheBoundStillGoesIntoAFileOfItsOwn) {
    velto::testing::TempDir dir;
    const auto path = dir.path() / "r" / "operations.jsonl";
    ASSERT_TRUE(oplog::append(path, entry("first"), 10));
    ASSERT_TRUE(oplog::append(path, entry("second"), 10));
    EXPECT_EQ(lines_of(read_file(path)).size(), 1u);
    EXPECT_EQ(lines_of(read_file(oplog::previous_file(path))).size(), 1u);
}

// A full disk cuts the write short: the file keeps its whole lines and nothing of the failed one.
TEST(OperationsRecordFile, AnAppendThatFailsLeavesTheFileAsItWas) {
    velto::testing::TempDir dir;
    const auto file = dir.path() / "velto-hand" / "operations.jsonl";
    ASSERT_TRUE(oplog::append(file, entry("op-1")));
    const std::string before = read_file(file);

    // The file size limit stands in for the disk: the next line fits only in part.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit tight = old_limit;
    tight.rlim_cur = before.size() + 10;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
    auto written = oplog::append(file, entry("op-2"));
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(written);
    EXPECT_EQ(read_file(file), before);
    ASSERT_TRUE(oplog::append(file, entry("op-3")));
    const auto lines = lines_of(read_file(file));
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) EXPECT_TRUE(json::parse_strict(line)) << line;
}

TEST(OperationsRecordFile, ARecordPlantedAsATrapIsSetAsideAndStartedAfresh) {
    namespace fs = std::filesystem;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> plant;
    };
    const Case cases[] = {
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a link to /dev/null", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }},
        {"a folder", [](const fs::path& p) { fs::create_directories(p / "inside"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velto::testing::TempHome home;
        const auto path = *paths::operations_record_path();
        fs::create_directories(path.parent_path());
        c.plant(path);
        // Run apart: a FIFO's writer would otherwise wait for a reader for ever.
        auto appending = std::async(std::launch::async, [&] { return oplog::append(path, entry("op-9")); });
        if (appending.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the append waited";
            std::ifstream reader(path);  // lets it end
        }
        auto appended = appending.get();
        ASSERT_TRUE(appended) << appended.error().chain();
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
        EXPECT_EQ(lines_of(read_file(path)).size(), 1u);
        std::size_t aside = 0;
        for (const auto& e : fs::directory_iterator(path.parent_path()))
            if (e.path().filename().string().starts_with("operations.jsonl.bad-")) ++aside;
        EXPECT_EQ(aside, 1u);
    }
}
