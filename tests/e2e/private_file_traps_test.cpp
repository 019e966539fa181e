// The real client starting over private files planted as traps: a link to /dev/zero, a FIFO or a link
// to a real file in place of the operation in flight, the sign-in or the switch. The start comes up
// (its heartbeat reaches the Hub), sets the trap aside as <name>.bad-<time> and says so in the log.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "client_on_x11.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class PrivateFileTraps : public ClientOnX11 {
protected:
    PrivateFileTraps() : ClientOnX11(1280, 800) {}

public:
    fs::path in_flight() const { return home.root() / "state" / "velto-hand" / "in_flight.json"; }
    fs::path enabled() const { return home.data_dir() / "enabled.json"; }

    static std::size_t set_aside_count(const fs::path& file) {
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            if (entry.path().filename().string().starts_with(file.filename().string() + ".bad-")) ++count;
        return count;
    }
};

}  // namespace

TEST_F(PrivateFileTraps, AStartOverATrapComesUpAndSetsItAside) {
    struct Case {
        const char* name;
        std::function<fs::path(PrivateFileTraps&)> file;
        std::function<void(const fs::path&)> plant;
    };
    TempDir scratch;
    write_file(scratch.path() / "real", "[]");
    const Case cases[] = {
        {"in_flight.json as a link to /dev/zero", [](PrivateFileTraps& t) { return t.in_flight(); },
         [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
        {"in_flight.json as a FIFO", [](PrivateFileTraps& t) { return t.in_flight(); },
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"in_flight.json as a link to a real file", [](PrivateFileTraps& t) { return t.in_flight(); },
         [&](const fs::path& p) { fs::create_symlink(scratch.path() / "real", p); }},
        {"enabled.json as a FIFO", [](PrivateFileTraps& t) { return t.enabled(); },
         [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    };
    ASSERT_TRUE(store_signed_in_hand(sim));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = c.file(*this);
        fs::create_directories(file.parent_path());
        c.plant(file);
        const auto aside_before = set_aside_count(file);
        const auto beats = requests_to("POST", "/api/hands/heartbeat").size();
        const auto log_before = fs::exists(home.log_file()) ? read_file(home.log_file()).size() : std::size_t{0};
        auto& started = start_client();
        EXPECT_TRUE(wait_request("POST", "/api/hands/heartbeat", beats + 1, 30s)) << "the start came up";
        // The record of operations in flight is read by the first cycle after its heartbeat: its warning
        // is the event that says the file has been met.
        const std::string warned = "已移到 " + file.filename().string() + ".bad-";
        std::string log;
        EXPECT_TRUE(eventually(
            [&] {
                log = read_file(home.log_file());
                return log.find(warned, log_before) != std::string::npos;
            },
            30s))
            << log;
        EXPECT_TRUE(started.running());
        EXPECT_EQ(set_aside_count(file), aside_before + 1);
        EXPECT_FALSE(fs::exists(fs::symlink_status(file)) && !fs::is_regular_file(fs::symlink_status(file)));
        started.terminate();
    }
    EXPECT_EQ(read_file(scratch.path() / "real"), "[]");
}
