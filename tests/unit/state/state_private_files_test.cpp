// Every private file the client reads, planted as a trap (a link to /dev/zero, a FIFO, a folder, a
// huge file, a link to a real file): the read neither crashes nor waits, the trap is set aside, a
// warning says so, and the caller goes on as without the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <sys/stat.h>

#include <functional>
#include <future>
#include <sstream>

#include "base/log.hpp"
#include "base/unique_fd.hpp"
#include "state/config.hpp"
#include "state/in_flight_record.hpp"
#include "state/paths.hpp"
#include "state/portal_consent_token.hpp"
#include "state/session.hpp"
#include "state/settings.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
namespace fs = std::filesystem;

namespace {

struct Trap {
    const char* name;
    std::function<void(const fs::path& path, const fs::path& scratch)> plant;
};

const std::vector<Trap> traps = {
    {"a link to /dev/zero", [](const fs::path& p, const fs::path&) { fs::create_symlink("/dev/zero", p); }},
    {"a FIFO", [](const fs::path& p, const fs::path&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"a folder", [](const fs::path& p, const fs::path&) { fs::create_directories(p / "inside"); }},
    {"a huge file",
     [](const fs::path& p, const fs::path&) {
         write_file(p, "{");
         fs::resize_file(p, std::uintmax_t{1} << 30);
     }},
    {"a link to a real file",
     [](const fs::path& p, const fs::path& scratch) {
         write_file(scratch / "real", "{}");
         fs::create_symlink(scratch / "real", p);
     }},
};

// What each reader gives, as text: "ok ..." or "error ...".
struct PrivateFile {
    const char* name;
    std::function<fs::path()> path;
    std::function<std::string()> read;
};

template <class T>
std::string said(const Result<T>& result) {
    return result ? std::string("ok") : "error " + result.error().chain();
}

const std::vector<PrivateFile> private_files = {
    {"session.json", [] { return *paths::session_file_path(); },
     [] { return said(session::restore("https://hub.test")); }},
    {"machine_id", [] { return *paths::machine_id_file_path(); },
     [] {
         auto id = session::load_or_create_machine_id();
         return id ? "ok " + *id : said(id);
     }},
    {"enabled.json", [] { return *paths::enabled_file_path(); },
     [] { return std::string(settings::Settings::load() ? "ok enabled" : "ok paused"); }},
    {"portal_restore_token", [] { return *portal_consent_token::file_path(); },
     [] { return std::string(portal_consent_token::load() ? "ok token" : "ok none"); }},
    {"in_flight.json", [] { return inflight::beside(*paths::operations_record_path()); },
     [] { return said(inflight::load(inflight::beside(*paths::operations_record_path()))); }},
};

// Captures the warnings of the targets the state layer writes to.
class Warnings {
public:
    Warnings() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(lines_)) {
        for (auto target : targets) log::get(target).sinks().push_back(sink_);
    }
    ~Warnings() {
        for (auto target : targets) std::erase(log::get(target).sinks(), sink_);
    }
    std::string text() const { return lines_.str(); }

private:
    static constexpr std::string_view targets[] = {log::target::session, log::target::config};
    std::ostringstream lines_;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

std::vector<std::string> set_aside_in(const fs::path& dir, const std::string& name) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(name + ".bad-")) found.push_back(entry.path().filename());
    return found;
}

}  // namespace

TEST(PrivateFiles, ATrapInPlaceOfAnyPrivateFileIsSetAsideWithAWarning) {
    for (const auto& file : private_files) {
        for (const auto& trap : traps) {
            SCOPED_TRACE(std::string(file.name) + " as " + trap.name);
            TempHome home;
            TempDir scratch;
            const fs::path path = file.path();
            fs::create_directories(path.parent_path());
            trap.plant(path, scratch.path());

            Warnings warnings;
            auto reading = std::async(std::launch::async, [&] {
                try {
                    return file.read();
                } catch (const std::exception& e) {
                    return std::string("threw ") + e.what();
                }
            });
            if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
                ADD_FAILURE() << "the read waited";
                UniqueFd writer(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));  // lets it end
            }
            const std::string outcome = reading.get();
            EXPECT_FALSE(outcome.starts_with("threw")) << outcome;

            // Set aside beside it, and named where the warning (or the error the caller logs) says why.
            // (or a regular file written in its place: a new machine identifier).
            const auto now_there = fs::symlink_status(path);
            EXPECT_TRUE(!fs::exists(now_there) || fs::is_regular_file(now_there));
            const auto aside = set_aside_in(path.parent_path(), path.filename());
            ASSERT_EQ(aside.size(), 1u);
            const std::string told = outcome + "\n" + warnings.text();
            EXPECT_NE(told.find("已移到 " + aside.front()), std::string::npos) << told;
            if (fs::exists(scratch.path() / "real")) {
                EXPECT_EQ(read_file(scratch.path() / "real"), "{}");
            }

            // The caller goes on as without the file; the next read finds nothing there.
            const std::string next = file.read();
            EXPECT_TRUE(next.starts_with("ok")) << next;
        }
    }
}

TEST(PrivateFiles, WhatGoesOnAsWithoutTheFile) {
    // The readers that have a value without the file give it at once.
    TempHome home;
    const auto enabled = *paths::enabled_file_path();
    fs::create_directories(enabled.parent_path());
    fs::create_symlink("/dev/zero", enabled);
    EXPECT_TRUE(settings::Settings::load());

    ASSERT_EQ(::mkfifo(paths::machine_id_file_path()->c_str(), 0600), 0);
    auto id = session::load_or_create_machine_id();
    ASSERT_TRUE(id) << id.error().chain();
    EXPECT_EQ(read_file(*paths::machine_id_file_path()), *id) << "a new identifier, written in its place";

    const auto config = *paths::config_file_path();
    fs::create_directories(config.parent_path());
    ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0);
    auto existing = config::read_existing();
    ASSERT_TRUE(existing) << existing.error().chain();
    EXPECT_FALSE(*existing);
}

TEST(PrivateFiles, TheUsersConfigurationFollowsALinkAndIsNeverWaitedOnOrMoved) {
    for (const auto& trap : traps) {
        SCOPED_TRACE("config.toml as " + std::string(trap.name));
        TempHome home;
        TempDir scratch;
        const fs::path path = *paths::config_file_path();
        fs::create_directories(path.parent_path());
        trap.plant(path, scratch.path());
        const bool linked_file = fs::exists(scratch.path() / "real");
        if (linked_file) write_file(scratch.path() / "real", "hub_url = \"https://hub.example.org\"\n");

        Warnings warnings;
        auto reading = std::async(std::launch::async, [] { return config::read_existing(); });
        if (reading.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the read waited";
            UniqueFd writer(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));  // lets it end
        }
        auto existing = reading.get();
        // A link to a real file is the user's configuration kept elsewhere: read through the link.
        // Anything else: the start goes on as without it, with a warning.
        ASSERT_TRUE(existing) << existing.error().chain();
        if (linked_file) {
            ASSERT_TRUE(*existing);
            EXPECT_EQ((*existing)->hub_url, "https://hub.example.org");
        } else {
            EXPECT_FALSE(*existing);
            EXPECT_NE(warnings.text().find("配置文件无法读取"), std::string::npos) << warnings.text();
        }
        EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << "left where it was";
        EXPECT_TRUE(set_aside_in(path.parent_path(), path.filename()).empty());
    }
}
