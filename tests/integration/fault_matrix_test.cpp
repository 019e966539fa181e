// The real sync cycle against a simulated Hub that misbehaves in one way per row: cut, stalled, slow,
// huge and deeply nested bodies, error storms, redirect loops, broken JSON, a Hub that is down for a
// while and a flood of queued operations. Every row must end without a crash and within its
// time-outs, leave the stored sign-in alone, and the next cycle after the fault must succeed.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "fake_desktop_backend.hpp"
#include "ops/sync.hpp"
#include "ops_test_support.hpp"
#include "state/paths.hpp"
#include "state/session.hpp"
#include "test_env.hpp"

using namespace velto;
using hub_sim::Delivery;
using hub_sim::Fault;
using hub_sim::Json;
using ops::SyncOutcome;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr const char* pull_path = "/api/hands/operations/pull";
constexpr const char* heartbeat_path = "/api/hands/heartbeat";

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The largest resident set so far, in MiB.
// The address sanitizer's shadow memory and quarantine count in the peak too.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELTO_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VELTO_UNDER_ASAN)
constexpr long rss_growth_limit_mib = 1024;
#else
constexpr long rss_growth_limit_mib = 400;
#endif

long max_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

Fault on(const std::string& method, const std::string& path) {
    Fault f;
    f.method = method;
    f.path = path;
    return f;
}

Fault delivered(const std::string& path, Delivery delivery, std::size_t partial_bytes) {
    Fault f = on("POST", path);
    f.delivery = delivery;
    f.partial_bytes = partial_bytes;
    f.max_s = 60;
    f.bytes_per_s = 1;
    return f;
}

Fault answering(const std::string& path, std::string body) {
    Fault f = on("POST", path);
    f.status = 200;
    f.body_text = std::move(body);
    return f;
}

Fault nested(const std::string& path, const std::string& at) {
    Fault f = on("POST", path);
    f.nest_depth = 1'000'000;
    f.nest_at = at;
    return f;
}

struct Row {
    std::string name;
    // Queues what the row needs and gives the faults to inject.
    std::function<std::vector<Fault>(hub_sim::HubSim&, const hub_sim::Hand&)> arrange;
    seconds bound;           // a hang detector, well above the row's expected time
    bool wears_off = false;  // the fault ends by itself: no clearing before the next cycle
};

class FaultMatrix : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hub.started());
        hand = hub.sim.register_hand("matrix@velto.test", ops_test::test_machine_id);
        auto credentials = ops_test::credentials_of(hand, "web-cookie");
        ASSERT_TRUE(session::save(hub.url(), credentials));
        auto path = paths::session_file_path();
        ASSERT_TRUE(path);
        session_file = *path;
        stored = file_bytes(session_file);
        ASSERT_FALSE(stored.empty());
        session = session::Session(std::move(credentials));
        // Wait actions and pauses pass on a clock of the cycle's own, so a flood of waits costs no time.
        env.timing = {[this] { return clock; }, [this](milliseconds pause) { clock += pause; }};
    }

    Result<SyncOutcome> sync() { return ops::sync_once(hub.url(), session, true, env); }

    // The next cycle once the fault is gone; a fault that wears off gets a few bounded tries.
    Result<SyncOutcome> recover(const Row& row) {
        if (!row.wears_off) {
            hub.sim.clear_faults();
            return sync();
        }
        auto result = sync();
        for (int attempt = 0; attempt < 20 && !result; ++attempt) {
            std::this_thread::sleep_for(milliseconds(500));
            result = sync();
        }
        return result;
    }

    velto::testing::TempHome home;
    ops_test::RunningHub hub;
    hub_sim::Hand hand;
    session::Session session;
    std::filesystem::path session_file;
    std::string stored;
    velto::testing::FakeDesktopBackend desktop;
    velto::testing::FakeLaunchPlatform launcher;
    std::chrono::steady_clock::time_point clock{};
    ops::SyncEnvironment env{{desktop, launcher}};
};

TEST_F(FaultMatrix, EveryFaultEndsInTimeAndTheNextCycleSucceeds) {
    const auto one_check = [](hub_sim::HubSim& sim, const hub_sim::Hand& h) {
        sim.queue_operation(h.id, "check_connection");
    };
    const std::vector<Row> rows = {
        {"pull reset",
         [&](auto& sim, auto& h) {
             one_check(sim, h);
             return std::vector{delivered(pull_path, Delivery::Reset, 10)};
         },
         seconds(10)},
        {"pull truncated",
         [&](auto& sim, auto& h) {
             one_check(sim, h);
             return std::vector{delivered(pull_path, Delivery::Truncate, 10)};
         },
         seconds(10)},
        {"pull body stalls", [](auto&, auto&) { return std::vector{delivered(pull_path, Delivery::Stall, 5)}; },
         seconds(25)},
        {"heartbeat body stalls",
         [](auto&, auto&) { return std::vector{delivered(heartbeat_path, Delivery::Stall, 5)}; }, seconds(25)},
        {"pull body at one byte a second",
         [](auto&, auto&) { return std::vector{delivered(pull_path, Delivery::Slow, 2)}; }, seconds(25)},
        {"pull body of 50 MB",
         [](auto&, auto&) {
             Fault f = on("POST", pull_path);
             f.status = 200;
             f.body = hub_sim::BodyFault::Huge;
             f.huge_bytes = 50u << 20;
             return std::vector{f};
         },
         seconds(60)},
        {"heartbeat 5xx storm",
         [](auto&, auto&) {
             Fault f = on("POST", heartbeat_path);
             f.status = 503;
             f.count = 50;
             return std::vector{f};
         },
         seconds(10)},
        {"status reports 5xx storm",
         [](auto& sim, auto& h) {
             const auto id = sim.queue_operation(h.id, "check_connection");
             Fault f = on("POST", ops_test::status_path(id));
             f.status = 502;
             f.count = 4;
             return std::vector{f};
         },
         seconds(10)},
        {"pull redirect loop",
         [](auto&, auto&) {
             Fault f = on("POST", pull_path);
             f.redirect_loop = true;
             f.status = 307;
             return std::vector{f};
         },
         seconds(10)},
        {"pull with invalid UTF-8",
         [](auto&, auto&) {
             return std::vector{answering(pull_path,
                                          "{\"ok\":true,\"items\":[{\"id\":\"a\xff\xfe\",\"kind\":"
                                          "\"check_connection\",\"status\":\"pending\"}]}")};
         },
         seconds(10)},
        {"pull with duplicate keys",
         [](auto&, auto&) {
             return std::vector{answering(pull_path, R"({"ok":true,"ok":false,"items":[],"items":[{"id":"x"}]})")};
         },
         seconds(10)},
        {"payload nested a million levels deep",
         [&](auto& sim, auto& h) {
             one_check(sim, h);
             return std::vector{nested(pull_path, "/items/0/payload")};
         },
         seconds(30)},
        {"model action nested a million levels deep",
         [](auto& sim, auto& h) {
             const auto id = sim.queue_operation(h.id, "computer_use", Json{{"goal", "打开记事本"}});
             return std::vector{nested("/api/hands/operations/" + id + "/computer_use/step", "/action")};
         },
         seconds(30)},
        {"Hub down for a while",
         [](auto&, auto&) {
             Fault f = on("*", "*");
             f.down_for_s = 3;
             return std::vector{f};
         },
         seconds(10), true},
        {"10,000 queued waits",
         [](auto& sim, auto& h) {
             sim.queue_operations(h.id, "wait", 10'000);
             return std::vector<Fault>{};
         },
         seconds(120)},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (auto fault : row.arrange(hub.sim, hand)) hub.sim.add_fault(std::move(fault));

        const long rss_before = max_rss_mib();
        const auto started = std::chrono::steady_clock::now();
        auto faulted = sync();
        EXPECT_LT(std::chrono::steady_clock::now() - started, row.bound);
        EXPECT_LT(max_rss_mib() - rss_before, rss_growth_limit_mib);
        if (faulted) {
            EXPECT_EQ(*faulted, SyncOutcome::Continued);
        }
        EXPECT_EQ(file_bytes(session_file), stored);

        auto next = recover(row);
        ASSERT_TRUE(next) << next.error().chain();
        EXPECT_EQ(*next, SyncOutcome::Continued);
        EXPECT_EQ(file_bytes(session_file), stored);
        hub.sim.clear_faults();
    }
}

// The 50 MB answers are a well-formed {"ok":true,"pad":"xxx…"}: read within the body limit, they carry
// no operation. Any other end than a clean one (a crash, a hang, memory without bound) fails.
TEST_F(FaultMatrix, A50MegabyteAnswerIsReadInBoundedMemoryAndCarriesNothingOut) {
    const auto id = hub.sim.queue_operation(hand.id, "check_connection");
    for (const char* path : {pull_path, heartbeat_path}) {
        SCOPED_TRACE(path);
        Fault f = on("POST", path);
        f.status = 200;
        f.body = hub_sim::BodyFault::Huge;
        f.huge_bytes = 50u << 20;
        hub.sim.add_fault(f);
        const long rss_before = max_rss_mib();
        auto result = sync();
        EXPECT_LT(max_rss_mib() - rss_before, rss_growth_limit_mib);
        if (result) {
            EXPECT_EQ(*result, SyncOutcome::Continued);
        }
        EXPECT_EQ(hub.sim.operation(id)->history.size(), std::string(path) == pull_path ? 0u : 2u);
        hub.sim.clear_faults();
    }
}

}  // namespace
