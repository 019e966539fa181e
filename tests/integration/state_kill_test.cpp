// Private files under SIGKILL and under concurrent writers: a reader always finds one whole version.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <new>
#include <random>
#include <thread>

#include "base/files.hpp"
#include "base/uuid.hpp"
#include "state/config.hpp"
#include "state/local_files.hpp"
#include "state/session.hpp"
#include "state/settings.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"

using namespace velto;
using velto::testing::same_credentials;
using velto::testing::TempHome;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

session::Credentials credentials(int which) {
    session::Credentials c;
    c.email = which == 0 ? "a@b.test" : "someone.with.a.much.longer.address@example.test";
    c.cookie = std::string(which == 0 ? 10 : 3000, 'c');
    c.hand_id = which == 0 ? "h0" : "h1";
    c.hand_token = std::string(which == 0 ? 5 : 2000, which == 0 ? 'a' : 'b');
    c.machine_id = which == 0 ? "00000000-0000-4000-8000-000000000000" : "11111111-1111-4111-8111-111111111111";
    return c;
}

const std::string hub = "https://hub.test";
const std::string hub_urls[] = {"https://a.test", "https://a-much-longer-hub-address.example.test/with/a/path"};
constexpr std::string_view not_an_id = "not an identifier";

// One kind of private-file write: writing version 0 or 1, and judging what a reader finds.
struct Writer {
    std::string name;
    std::function<bool(int which)> write;
    // Empty when the file holds one whole version; otherwise what is wrong.
    std::function<std::string()> judge;
};

std::string judge_session() {
    auto restored = session::restore(hub);
    if (!restored) return "restore failed: " + restored.error().message();
    if (!*restored) return "restore found nothing";
    for (int which : {0, 1})
        if (same_credentials(**restored, credentials(which))) return {};
    return "restored credentials are neither version";
}

// Creation only happens when the file holds no identifier; each round spoils it first.
bool write_machine_id(int) {
    auto path = paths::machine_id_file_path();
    return path && files::write_private_file(*path, not_an_id) && session::load_or_create_machine_id();
}

std::string judge_machine_id() {
    auto text = files::read_whole_file(*paths::machine_id_file_path());
    if (!text) return "unreadable: " + text.error().message();
    if (*text == not_an_id) return {};
    if (!uuid::is_uuid_text(*text)) return "torn identifier: '" + *text + "'";
    auto loaded = session::load_or_create_machine_id();
    if (!loaded || *loaded != *text) return "the reader does not keep the identifier";
    return {};
}

std::string judge_config() {
    auto loaded = config::load();
    if (!loaded) return "load failed: " + loaded.error().chain();
    for (const auto& url : hub_urls)
        if (loaded->config.hub_url == url) return {};
    return "loaded " + loaded->config.hub_url;
}

std::string judge_settings() {
    auto text = files::read_whole_file(*paths::enabled_file_path());
    if (!text) return "unreadable: " + text.error().message();
    bool enabled = settings::Settings::load();
    if (*text == R"({"enabled":true})" && enabled) return {};
    if (*text == R"({"enabled":false})" && !enabled) return {};
    return "torn switch: '" + *text + "'";
}

std::vector<Writer> writers() {
    return {
        {"session.json", [](int which) { return bool(session::save(hub, credentials(which))); }, judge_session},
        {"machine_id", write_machine_id, judge_machine_id},
        {"config.toml", [](int which) { return bool(config::save(config::Config{hub_urls[which]})); }, judge_config},
        {"enabled.json", [](int which) { return bool(settings::save(which == 1)); }, judge_settings},
    };
}

// Writes completed by the running child, in memory shared with the parent.
class WriteCounter {
public:
    WriteCounter()
        : shared_(static_cast<std::atomic<int>*>(
              ::mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {
        if (shared_ == MAP_FAILED) shared_ = nullptr;
        if (shared_) new (shared_) std::atomic<int>(0);
    }
    ~WriteCounter() {
        if (shared_) ::munmap(shared_, sizeof(std::atomic<int>));
    }
    WriteCounter(const WriteCounter&) = delete;
    WriteCounter& operator=(const WriteCounter&) = delete;

    void reset() { shared_->store(0); }
    void add() { shared_->fetch_add(1); }
    int value() const { return shared_->load(); }

private:
    std::atomic<int>* shared_;
};

// Writes versions 0 and 1 in turn, counting each; exits with the number of failed writes (at most 100).
[[noreturn]] void write_in_child(const Writer& writer, int first, Clock::duration limit, WriteCounter* counter) {
    int failures = 0;
    auto deadline = Clock::now() + limit;
    for (int i = first; Clock::now() < deadline && failures < 100; ++i) {
        if (!writer.write(i % 2)) ++failures;
        if (counter) counter->add();
    }
    ::_exit(failures);
}

pid_t start_child(const Writer& writer, int first, Clock::duration limit, WriteCounter* counter = nullptr) {
    if (counter) counter->reset();
    pid_t pid = ::fork();
    if (pid == 0) write_in_child(writer, first, limit, counter);
    return pid;
}

// Returns once the child has finished one write: from then on it is running its loop, so a random
// delay lands anywhere in a write however slowly a loaded or sanitized machine starts a process.
void wait_for_first_write(const WriteCounter& counter) {
    auto give_up = Clock::now() + std::chrono::seconds(5);
    while (counter.value() == 0 && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

int wait_exit_code(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<fs::path> temporaries(const TempHome& home) {
    std::vector<fs::path> found;
    for (const auto& dir : {home.data_dir(), home.config_file().parent_path()}) {
        std::error_code ec;
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".tmp") found.push_back(it->path());
    }
    return found;
}

}  // namespace

TEST(PrivateFilesUnderKill, EveryWriteLeavesOneWholeVersionAndNoTemporaryAfterStartUp) {
    constexpr int rounds = 250;
    constexpr auto budget = std::chrono::seconds(25);  // per writer
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(0, 3000);
    std::size_t killed_mid_write = 0;
    WriteCounter counter;

    for (const auto& writer : writers()) {
        TempHome home;
        ASSERT_TRUE(writer.write(0)) << writer.name;
        auto deadline = Clock::now() + budget;
        int round = 0;
        for (; round < rounds && Clock::now() < deadline; ++round) {
            pid_t child = start_child(writer, round, std::chrono::seconds(5), &counter);
            ASSERT_GT(child, 0);
            wait_for_first_write(counter);
            std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
            ::kill(child, SIGKILL);
            wait_exit_code(child);

            std::string wrong = writer.judge();
            ASSERT_EQ(wrong, "") << writer.name << " after round " << round;
            if (!temporaries(home).empty()) ++killed_mid_write;
            state::secure_local_files();
            ASSERT_EQ(temporaries(home), std::vector<fs::path>{}) << writer.name;
        }
        EXPECT_GE(round, 50) << writer.name << ": too few rounds in the time allowed";
    }
    // Without kills landing inside a write the rounds would prove nothing.
    EXPECT_GT(killed_mid_write, 0u);
}

TEST(PrivateFilesUnderConcurrency, TwoWritersAtOnceNeverFailAndLeaveOneWholeVersion) {
    for (const auto& writer : writers()) {
        TempHome home;
        pid_t first = start_child(writer, 0, std::chrono::milliseconds(1500));
        pid_t second = start_child(writer, 1, std::chrono::milliseconds(1500));
        ASSERT_GT(first, 0);
        ASSERT_GT(second, 0);
        EXPECT_EQ(wait_exit_code(first), 0) << writer.name;
        EXPECT_EQ(wait_exit_code(second), 0) << writer.name;
        EXPECT_EQ(writer.judge(), "") << writer.name;
        EXPECT_EQ(temporaries(home), std::vector<fs::path>{}) << writer.name;
    }
}
