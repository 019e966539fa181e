// The sync cycle against the simulated Hub over real HTTP, on a recording desktop (no display needed).

#include <gtest/gtest.h>

#include "agent/computer_use.hpp"
#include "desktop/action.hpp"
#include "desktop/session_env.hpp"
#include "fake_desktop_backend.hpp"
#include "hub_operations.hpp"
#include "ops/sync.hpp"
#include "ops_test_support.hpp"
#include "test_env.hpp"

using namespace velto;
using ops::SyncOutcome;
using ops_test::credentials_of;
using ops_test::LogCapture;
using ops_test::RunningHub;
using ops_test::status_path;
using std::chrono::milliseconds;
using velto::testing::trail;

namespace {

using Json = nlohmann::json;

// What the Hub saw of one operation: "running", "done 已等待", ...
hub_sim::Fault fault_at(const std::string& path, int status, int count = 1) {
    hub_sim::Fault f;
    f.method = "POST";
    f.path = path;
    f.status = status;
    f.count = count;
    return f;
}

std::string parser_sentence(const std::string& kind, const std::optional<Json>& payload = std::nullopt) {
    auto parsed = desktop::parse_action(kind, payload);
    return parsed ? std::string("(parsed)") : parsed.error();
}

class SyncCycle : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hub.started());
        hand = hub.sim.register_hand("hand@velto.test", ops_test::test_machine_id);
        session = session::Session(credentials_of(hand, "web-cookie"));
    }

    Result<SyncOutcome> sync(bool enabled = true) { return ops::sync_once(hub.url(), session, enabled, env); }

    // Pauses are recorded instead of waited.
    computer_use::Timing recording_timing() {
        return {[] { return std::chrono::steady_clock::now(); },
                [this](milliseconds pause) { pauses.push_back(pause); }};
    }

    velto::testing::FakeDesktopBackend desktop;
    velto::testing::FakeLaunchPlatform launcher;
    std::vector<milliseconds> pauses;
    ops::SyncEnvironment env{{desktop, launcher}, recording_timing()};
    velto::testing::TempHome home;
    RunningHub hub;
    hub_sim::Hand hand;
    session::Session session;
};

TEST_F(SyncCycle, WithoutHandTokenFailsBeforeAnyRequest) {
    const struct {
        const char* token;
        const char* hand_id;
        bool credentials;
    } cases[] = {{"", "h1", true}, {"tok", " \t", true}, {"tok", "h1", false}};
    for (const auto& c : cases) {
        session::Credentials credentials;
        credentials.hand_token = c.token;
        credentials.hand_id = c.hand_id;
        session::Session s = c.credentials ? session::Session(std::move(credentials)) : session::Session();
        auto result = ops::sync_once(hub.url(), s, true, env);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().outermost(), "尚未登记到平台");
    }
    EXPECT_TRUE(hub.sim.requests().empty());
}

TEST_F(SyncCycle, DisabledSwitchSendsOneHeartbeatAndPullsNothing) {
    const auto id = hub.sim.queue_operation(hand.id, "check_connection");
    auto result = sync(false);
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(*result, SyncOutcome::Continued);
    auto requests = hub.sim.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/hands/heartbeat");
    EXPECT_EQ(requests[0].body, R"({"version":"0.69.12","online":true,"enabled":false})");
    EXPECT_FALSE(hub.sim.hand(hand.id)->enabled);
    EXPECT_TRUE(trail(hub.sim, id).empty());
}

TEST_F(SyncCycle, OnlyPendingOperationsAreCarriedOut) {
    const auto taken = hub.sim.queue_operation(hand.id, "check_connection", nullptr, "", "running");
    const auto pending = hub.sim.queue_operation(hand.id, "check_connection");
    auto result = sync();
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(*result, SyncOutcome::Continued);

    EXPECT_EQ(hub.requests_mentioning("/" + taken + "/"), 0u);
    EXPECT_EQ(trail(hub.sim, pending), (std::vector<std::string>{"running", "done 连接正常"}));
    std::vector<std::string> paths;
    for (const auto& r : hub.sim.requests()) paths.push_back(r.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/api/hands/heartbeat", "/api/hands/operations/pull",
                                               status_path(pending), status_path(pending)}));
    // "running" is sent with no message and no attachment.
    EXPECT_EQ(hub.requests_to(status_path(pending)).front().body, R"({"status":"running"})");
}

TEST_F(SyncCycle, EachKindReachesItsHandlerInOrder) {
    const std::string qmt = "操作 QMT 客户端目前只在 Windows 上可用。这台电脑不是 Windows，不能代为点选。";
    const std::string blank_goal = computer_use::parse_goal(Json{{"goal", "   "}}).error();
    const struct {
        std::string kind;
        Json payload;
        std::vector<std::string> expected;
    } cases[] = {
        {"teleport", nullptr, {"running", "failed " + parser_sentence("teleport")}},
        {"qmt_order", nullptr, {"running", "failed " + qmt}},
        {"  qmt_query\t", Json{{"code", "600000"}}, {"running", "failed " + qmt}},
        {"computer_use", Json{{"goal", "   "}}, {"running", "failed " + blank_goal}},
        {" computer_use", nullptr, {"running", "failed " + parser_sentence(" computer_use")}},
        {"mouse_click",
         Json{{"x", "left"}},
         {"running", "failed " + parser_sentence("mouse_click", Json{{"x", "left"}})}},
        {"wait", Json{{"seconds", 0}}, {"running", "done 已等待"}},
    };
    std::vector<std::string> ids;
    for (const auto& c : cases) ids.push_back(hub.sim.queue_operation(hand.id, c.kind, c.payload));

    LogCapture logs;
    auto result = sync();
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(*result, SyncOutcome::Continued);
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(trail(hub.sim, ids[i]), cases[i].expected) << cases[i].kind;
    EXPECT_TRUE(logs.warnings().empty());
}

TEST_F(SyncCycle, AFailedQmtReportFallsBackToTheRetriedFailedReport) {
    const std::string qmt = "操作 QMT 客户端目前只在 Windows 上可用。这台电脑不是 Windows，不能代为点选。";
    const auto id = hub.sim.queue_operation(hand.id, "qmt_query");
    auto fault = fault_at(status_path(id), 500);
    fault.skip = 1;  // "running" goes through; the task's own "failed" report does not
    hub.sim.add_fault(fault);

    auto result = sync();
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(hub.requests_to(status_path(id)).size(), 3u);
    EXPECT_EQ(trail(hub.sim, id), (std::vector<std::string>{"running", "failed " + qmt}));
}

TEST_F(SyncCycle, FinalReportIsTriedThreeTimesAtMost) {
    const struct {
        std::vector<int> faults;  // answers of the first attempts, in order
        bool ok;
        bool kicked;
        std::size_t requests;
        std::vector<milliseconds> pauses;
    } cases[] = {
        {{}, true, false, 1, {}},
        {{500, 500}, true, false, 3, {milliseconds(200), milliseconds(400)}},
        {{503, 500, 502}, false, false, 3, {milliseconds(200), milliseconds(400)}},
        {{401}, false, true, 1, {}},
        {{500, 401}, false, true, 2, {milliseconds(200)}},
    };
    for (const auto& c : cases) {
        pauses.clear();
        const auto id = hub.sim.queue_operation(hand.id, "check_connection");
        for (int status : c.faults) hub.sim.add_fault(fault_at(status_path(id), status));
        auto client = hub::HubClient::create(hub.url());
        ASSERT_TRUE(client);
        auto result = ops::report_finished(*client, env.timing, hand.token, id, "done", "连接正常");
        EXPECT_EQ(result.has_value(), c.ok);
        EXPECT_EQ(pauses, c.pauses);
        if (!result) {
            EXPECT_EQ(is_kicked(result.error()), c.kicked);
            if (!c.kicked) {
                EXPECT_EQ(result.error().outermost(), "更新操作状态失败（HTTP 502）");
            }
        }
        EXPECT_EQ(hub.requests_to(status_path(id)).size(), c.requests);
        hub.sim.clear_faults();
    }
}

TEST_F(SyncCycle, FinalReportRetriesAreAbout200And400MillisecondsApart) {
    const auto id = hub.sim.queue_operation(hand.id, "check_connection");
    hub.sim.add_fault(fault_at(status_path(id), 500, 2));
    auto client = hub::HubClient::create(hub.url());
    ASSERT_TRUE(client);
    // The real sleeper: the Hub's own clock sees the pauses.
    ASSERT_TRUE(ops::report_finished(*client, computer_use::Timing::real(), hand.token, id, "done", "连接正常"));

    auto attempts = hub.requests_to(status_path(id));
    ASSERT_EQ(attempts.size(), 3u);
    const auto first_gap = attempts[1].at_ms - attempts[0].at_ms;
    const auto second_gap = attempts[2].at_ms - attempts[1].at_ms;
    EXPECT_GE(first_gap, 195);
    EXPECT_LT(first_gap, 390);
    EXPECT_GE(second_gap, 395);
    EXPECT_LT(second_gap, 800);
    EXPECT_EQ(trail(hub.sim, id), (std::vector<std::string>{"done 连接正常"}));
}

TEST_F(SyncCycle, KickedOnTheSecondOperationStopsTheCycle) {
    const auto first = hub.sim.queue_operation(hand.id, "check_connection");
    const auto second = hub.sim.queue_operation(hand.id, "check_connection");
    const auto third = hub.sim.queue_operation(hand.id, "check_connection");
    hub.sim.add_fault(fault_at(status_path(second), 401));

    auto result = sync();
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(*result, SyncOutcome::Kicked);
    EXPECT_EQ(trail(hub.sim, first), (std::vector<std::string>{"running", "done 连接正常"}));
    EXPECT_EQ(hub.requests_to(status_path(second)).size(), 1u);
    EXPECT_EQ(hub.requests_mentioning("/" + third + "/"), 0u);
}

TEST_F(SyncCycle, HeartbeatAndPullFailuresEndTheCycle) {
    const struct {
        const char* path;
        int status;
        bool kicked;
        const char* error;
        std::size_t pulls;
    } cases[] = {
        {"/api/hands/heartbeat", 401, true, "", 0},
        {"/api/hands/operations/pull", 401, true, "", 1},
        {"/api/hands/heartbeat", 503, false, "同步在线状态失败（HTTP 503）", 0},
        {"/api/hands/operations/pull", 503, false, "拉取操作失败（HTTP 503）", 1},
    };
    const auto id = hub.sim.queue_operation(hand.id, "check_connection");
    for (const auto& c : cases) {
        hub.sim.clear_requests();
        hub.sim.add_fault(fault_at(c.path, c.status));
        auto result = sync();
        if (c.kicked) {
            ASSERT_TRUE(result) << c.path;
            EXPECT_EQ(*result, SyncOutcome::Kicked);
        } else {
            ASSERT_FALSE(result) << c.path;
            EXPECT_EQ(result.error().outermost(), c.error);
        }
        EXPECT_EQ(hub.requests_to("/api/hands/operations/pull").size(), c.pulls) << c.path;
    }
    EXPECT_TRUE(trail(hub.sim, id).empty());
}

TEST_F(SyncCycle, AFailedOperationIsLoggedAndTheCycleGoesOn) {
    const auto first = hub.sim.queue_operation(hand.id, "check_connection");
    const auto second = hub.sim.queue_operation(hand.id, "check_connection");
    hub.sim.add_fault(fault_at(status_path(first), 500));

    LogCapture logs;
    auto result = sync();
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(*result, SyncOutcome::Continued);
    // The "running" report failed, so the operation was not carried out.
    EXPECT_TRUE(trail(hub.sim, first).empty());
    EXPECT_EQ(hub.requests_to(status_path(first)).size(), 1u);
    EXPECT_EQ(trail(hub.sim, second), (std::vector<std::string>{"running", "done 连接正常"}));
    EXPECT_EQ(logs.warnings(), std::vector<std::string>{"操作 " + first + " 未能完成：更新操作状态失败（HTTP 500）"});
    EXPECT_EQ(logs.all().find(hand.token), std::string::npos);
}

// Operations that need a screen, on the recording desktop's one 640x480 monitor.
using SyncOnScreen = SyncCycle;

// Width and height from a PNG's header.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& bytes) {
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t(std::uint8_t(bytes[at])) << 24) | (std::uint32_t(std::uint8_t(bytes[at + 1])) << 16) |
               (std::uint32_t(std::uint8_t(bytes[at + 2])) << 8) | std::uint32_t(std::uint8_t(bytes[at + 3]));
    };
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
    return {be32(16), be32(20)};
}

TEST_F(SyncOnScreen, ScreenshotEndsDoneWithTheUploadedPngAttached) {
    const auto id = hub.sim.queue_operation(hand.id, "screenshot");
    auto result = sync();
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(*result, SyncOutcome::Continued);

    auto op = hub.sim.operation(id);
    ASSERT_TRUE(op);
    ASSERT_EQ(trail(hub.sim, id), (std::vector<std::string>{"running", "done 已截取屏幕"}));
    ASSERT_TRUE(op->history[1].attachment);
    const Json& attachment = *op->history[1].attachment;
    EXPECT_EQ(attachment["filename"], "screenshot.png");
    EXPECT_EQ(attachment["content_type"], "image/png");
    auto upload = hub.sim.upload(attachment["key"].get<std::string>());
    ASSERT_TRUE(upload);
    EXPECT_EQ(attachment["size"].get<std::uint64_t>(), upload->bytes.size());
    EXPECT_EQ(png_size(upload->bytes), (std::pair<std::uint32_t, std::uint32_t>{640, 480}));
    // The upload carries neither the Hand token nor a content type.
    auto puts = hub.sim.requests();
    auto put = std::find_if(puts.begin(), puts.end(), [](const auto& r) { return r.method == "PUT"; });
    ASSERT_NE(put, puts.end());
    EXPECT_TRUE(put->header_values("Authorization").empty());
    EXPECT_TRUE(put->header_values("Content-Type").empty());
    // One desktop session: checked, listed, captured, closed.
    EXPECT_EQ(desktop.calls,
              (std::vector<std::string>{"open", "check_capture", "monitors", "capture FAKE-0", "close"}));
}

TEST_F(SyncOnScreen, UploadAddressFailuresAreReportedSafelyOrStopTheCycle) {
    const struct {
        int status;
        bool kicked;
        std::vector<std::string> expected;
    } cases[] = {
        {500, false, {"running", "failed 截图未能上传到平台"}},
        {401, true, {"running"}},
    };
    for (const auto& c : cases) {
        const auto id = hub.sim.queue_operation(hand.id, "screenshot");
        hub.sim.add_fault(fault_at("/api/hands/operations/" + id + "/attachment/presign", c.status));
        auto result = sync();
        ASSERT_TRUE(result) << result.error().chain();
        EXPECT_EQ(*result == SyncOutcome::Kicked, c.kicked);
        EXPECT_EQ(trail(hub.sim, id), c.expected) << c.status;
        hub.sim.clear_faults();
    }
}

TEST_F(SyncOnScreen, ComputerUseTaskEndsWithTheModelsMessageAndScreenshot) {
    const auto id = hub.sim.queue_operation(hand.id, "computer_use", Json{{"goal", "打开记事本"}});
    hub.sim.script_answers(id, {Json{{"ok", true}, {"status", "done"}, {"message", "已经打开"}}});
    auto result = sync();
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(*result, SyncOutcome::Continued);
    auto op = hub.sim.operation(id);
    ASSERT_TRUE(op);
    EXPECT_EQ(op->step_requests.size(), 1u);
    EXPECT_EQ(desktop.sessions_opened, 1);
    EXPECT_EQ(desktop.sessions_closed, 1);
    ASSERT_EQ(trail(hub.sim, id), (std::vector<std::string>{"running", "done 已经打开"}));
    ASSERT_TRUE(op->history[1].attachment);
    auto upload = hub.sim.upload((*op->history[1].attachment)["key"].get<std::string>());
    ASSERT_TRUE(upload);
    EXPECT_EQ(png_size(upload->bytes), (std::pair<std::uint32_t, std::uint32_t>{640, 480}));
}

TEST_F(SyncOnScreen, ComputerUseWhoseScreenshotCannotBeUploadedFailsSafely) {
    const auto id = hub.sim.queue_operation(hand.id, "computer_use", Json{{"goal", "打开记事本"}});
    hub.sim.add_fault(fault_at("/api/hands/operations/" + id + "/attachment/presign", 500));
    auto result = sync();
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(*result, SyncOutcome::Continued);
    EXPECT_EQ(trail(hub.sim, id), (std::vector<std::string>{"running", "failed 截图未能上传到平台"}));
}

TEST_F(SyncCycle, ComputerUseWithoutScreenAccessFailsWithTheSentence) {
    desktop.fail_when = [](const std::string& call) -> std::optional<std::string> {
        if (call != "check_capture") return std::nullopt;
        return desktop::capture_refusal({}, "无法连接到 X 显示 (未设置)");
    };
    const auto id = hub.sim.queue_operation(hand.id, "computer_use", Json{{"goal", "打开记事本"}});
    const auto next = hub.sim.queue_operation(hand.id, "check_connection");

    LogCapture logs;
    auto result = sync();
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(*result, SyncOutcome::Continued);
    const auto reported = trail(hub.sim, id);
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0], "running");
    EXPECT_TRUE(reported[1].starts_with("failed ") && reported[1].find("无法读取屏幕画面") != std::string::npos)
        << reported[1];
    EXPECT_EQ(trail(hub.sim, next), (std::vector<std::string>{"running", "done 连接正常"}));
    EXPECT_TRUE(logs.warnings().empty());
}

}  // namespace

TEST_F(SyncOnScreen, ComputerUseDoneReportIsRetriedWithItsScreenshot) {
    const auto id = hub.sim.queue_operation(hand.id, "computer_use", Json{{"goal", "打开记事本"}});
    hub.sim.script_answers(id, {Json{{"ok", true}, {"status", "done"}, {"message", "已经打开"}}});
    auto fault = fault_at(status_path(id), 503);
    fault.skip = 1;  // "running" goes through; the first "done" does not
    hub.sim.add_fault(fault);

    auto result = sync();
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(hub.requests_to(status_path(id)).size(), 3u);
    EXPECT_EQ(pauses, std::vector<milliseconds>{milliseconds(200)});
    auto op = hub.sim.operation(id);
    ASSERT_EQ(trail(hub.sim, id), (std::vector<std::string>{"running", "done 已经打开"}));
    ASSERT_TRUE(op->history[1].attachment);
    EXPECT_TRUE(hub.sim.upload((*op->history[1].attachment)["key"].get<std::string>()));
}

// A cycle on a clock that only moves when the cycle waits: every wait action and pause passes at once.
class LongCycle : public SyncCycle {
protected:
    void SetUp() override {
        SyncCycle::SetUp();
        env.timing = {[this] { return clock; },
                      [this](milliseconds pause) {
                          pauses.push_back(pause);
                          clock += pause;
                      }};
    }
    std::chrono::steady_clock::time_point clock{};
};

TEST_F(LongCycle, KeepsTheHeartbeatGoingAndLeavesTheRestForTheNextCycle) {
    // 30 waits of 3 s each: 90 s of work against a 60 s budget.
    const auto ids = hub.sim.queue_operations(hand.id, "wait", 30, Json{{"seconds", 3}});
    auto result = sync();
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(*result, SyncOutcome::Continued);

    // Operations started at 0, 3, ... 57 s; at 60 s the budget is spent.
    std::size_t done = 0;
    for (const auto& id : ids) done += trail(hub.sim, id) == std::vector<std::string>{"running", "done 已等待"};
    EXPECT_EQ(done, 20u);
    for (std::size_t i = done; i < ids.size(); ++i) EXPECT_TRUE(trail(hub.sim, ids[i]).empty()) << i;
    EXPECT_EQ(pauses, std::vector<milliseconds>(20, milliseconds(3000)));
    // Never more than 10 s of the cycle without a heartbeat: at 0, 12, 24, 36, 48 and 60 s.
    EXPECT_EQ(hub.requests_to("/api/hands/heartbeat").size(), 6u);

    // The Hub still has the rest pending: the next cycle carries them out.
    auto next = sync();
    ASSERT_TRUE(next) << next.error().chain();
    for (const auto& id : ids) EXPECT_EQ(trail(hub.sim, id), (std::vector<std::string>{"running", "done 已等待"}));
}

TEST_F(LongCycle, AMidCycleHeartbeatDecidesOnlyWhenKicked) {
    const struct {
        int status;
        SyncOutcome outcome;
        std::size_t done;
    } cases[] = {{503, SyncOutcome::Continued, 8}, {401, SyncOutcome::Kicked, 4}};
    for (const auto& c : cases) {
        const auto ids = hub.sim.queue_operations(hand.id, "wait", 8, Json{{"seconds", 3}});
        auto beat = fault_at("/api/hands/heartbeat", c.status);
        beat.skip = 1;  // the cycle's first heartbeat passes; the one at 12 s does not
        hub.sim.add_fault(beat);
        auto result = sync();
        ASSERT_TRUE(result) << result.error().chain();
        EXPECT_EQ(*result, c.outcome) << c.status;
        std::size_t done = 0;
        for (const auto& id : ids) done += trail(hub.sim, id).size() == 2;
        EXPECT_EQ(done, c.done) << c.status;
        hub.sim.clear_faults();
    }
}

TEST_F(SyncCycle, AnOpeningLimitBoundsAStalledPullAndOperationsGoOnTheirOwnTimeOuts) {
    const auto id = hub.sim.queue_operation(hand.id, "check_connection");
    hub_sim::Fault stall;
    stall.path = "/api/hands/operations/pull";
    stall.delivery = hub_sim::Delivery::Stall;
    stall.partial_bytes = 5;
    stall.max_s = 60;
    stall.count = 1;
    hub.sim.add_fault(stall);
    env.opening_limit = milliseconds(1500);

    const auto started = std::chrono::steady_clock::now();
    auto stalled = sync();
    // A hang detector, well above the limit and well below the 20 s of one request's own time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(12));
    ASSERT_FALSE(stalled);
    EXPECT_TRUE(trail(hub.sim, id).empty());

    // The limit covers the opening requests only: an operation's reports that end past it still go out.
    for (const auto& [path, delay] : {std::pair{std::string("/api/hands/heartbeat"), 0.5}, {status_path(id), 0.6}}) {
        hub_sim::Fault slow;
        slow.path = path;
        slow.delay_s = delay;
        hub.sim.add_fault(slow);
    }
    auto next = sync();
    ASSERT_TRUE(next) << next.error().chain();
    EXPECT_EQ(trail(hub.sim, id), (std::vector<std::string>{"running", "done 连接正常"}));
}

TEST_F(SyncCycle, WithoutLongTasksTheCycleStopsAtTheFirstComputerUseTask) {
    const auto first = hub.sim.queue_operation(hand.id, "check_connection");
    const auto task = hub.sim.queue_operation(hand.id, "computer_use", Json{{"goal", "打开记事本"}});
    const auto last = hub.sim.queue_operation(hand.id, "check_connection");
    env.long_tasks = false;
    auto result = sync();
    ASSERT_TRUE(result) << result.error().chain();
    EXPECT_EQ(trail(hub.sim, first), (std::vector<std::string>{"running", "done 连接正常"}));
    EXPECT_TRUE(trail(hub.sim, task).empty());
    EXPECT_TRUE(trail(hub.sim, last).empty());
}
