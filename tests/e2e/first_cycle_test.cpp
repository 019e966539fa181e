// The real velto-hand binary under a private Xvfb, against the simulated Hub: what the start-up sync
// leaves for later (a computer-use task, which it never starts) is taken by the worker's first cycle
// as soon as the window is up, not at the loop's first tick. What an earlier instance left on the
// in-flight record is settled after the start's heartbeat, from its pull, and a paused Hand pulls nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/tray_loop.hpp"
#include "client_on_x11.hpp"
#include "hub/hub_client.hpp"
#include "hub_operations.hpp"
#include "hub_sim/hub_sim.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;
using hub_sim::Json;

namespace {

class FirstCycle : public ClientOnX11 {
protected:
    FirstCycle() : ClientOnX11(1280, 800) {}
};

constexpr const char* pull_path = "/api/hands/operations/pull";

TEST_F(FirstCycle, ATaskTheStartUpLeftStartsWithoutWaitingForATick) {
    auto hand = stored_sign_in();
    const auto check = sim.queue_operation(hand.id, "check_connection");
    const auto task = sim.queue_operation(hand.id, "computer_use", Json{{"goal", "看看屏幕"}}, "首个任务");
    sim.script_answers(task, {Json{{"ok", true}, {"status", "done"}, {"message", "看过了"}}});

    start_client();
    ASSERT_TRUE(eventually([&] { return sim.operation(task)->status == "done"; }, 40s));
    ASSERT_EQ(sim.operation(check)->status, "done");

    // In order: the start-up's heartbeat and pull (the check done there, the task left), then the
    // worker's cycle: its heartbeat, its pull and the task's first report.
    const auto requests = sim.requests();
    std::vector<std::string> trail;
    for (const auto& r : requests) {
        if (r.path == "/api/hands/heartbeat") trail.push_back("heartbeat");
        if (r.path == pull_path) trail.push_back("pull");
        if (r.path == "/api/hands/operations/" + check + "/status") trail.push_back("check");
        if (r.path == "/api/hands/operations/" + task + "/status") trail.push_back("task");
    }
    ASSERT_GE(trail.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(trail.begin(), trail.begin() + 7),
              (std::vector<std::string>{"heartbeat", "pull", "check", "check", "heartbeat", "pull", "task"}));

    // The loop's first tick comes a whole interval after the loop was built, which is after the
    // start-up's pull: a task reported running sooner was started by a cycle that did not wait for it.
    auto pull = std::find_if(requests.begin(), requests.end(), [](const auto& r) { return r.path == pull_path; });
    auto running = std::find_if(requests.begin(), requests.end(),
                                [&](const auto& r) { return r.path == "/api/hands/operations/" + task + "/status"; });
    ASSERT_NE(running, requests.end());
    EXPECT_LT(running->at_ms - pull->at_ms, std::chrono::milliseconds(tray::sync_interval).count())
        << "the task waited for the loop's first tick";
}

TEST_F(FirstCycle, WithNothingLeftTheFirstCycleWaitsForTheTick) {
    auto hand = stored_sign_in();
    const auto check = sim.queue_operation(hand.id, "check_connection");

    start_client();
    ASSERT_TRUE(eventually([&] { return sim.operation(check)->status == "done"; }, 20s));
    // The start-up's pull, then the first tick's: no extra cycle in between.
    ASSERT_TRUE(wait_request("POST", pull_path, 2, 30s));
    const auto pulls = requests_to("POST", pull_path);
    EXPECT_GE(pulls[1].at_ms - pulls[0].at_ms, std::chrono::milliseconds(tray::sync_interval).count());
}

TEST_F(FirstCycle, AnEntryLeftIsSettledAfterTheHeartbeatAndNeverByAPausedHand) {
    auto hand = stored_sign_in();
    // A killed instance had taken this operation: the Hub has it running, the record has it in flight.
    const auto left = sim.queue_operation(hand.id, "mouse_move", Json{{"x", 5}, {"y", 6}});
    auto as_hand = hub::HubClient::create(sim.base_url());
    ASSERT_TRUE(as_hand->report_status_with_attachment(hand.token, left, "running", std::nullopt, std::nullopt));
    const auto started =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const auto record = home.root() / "state" / "velto-hand" / "in_flight.json";
    write_file(record, Json::array({{{"operation_id", left},
                                     {"kind", "mouse_move"},
                                     {"started_ms", started},
                                     {"hub_url", sim.base_url()},
                                     {"hand_id", hand.id},
                                     {"stage", "started"}}})
                           .dump());
    const std::string status_path = "/api/hands/operations/" + left + "/status";
    auto trail_since = [&](std::size_t first) {
        std::vector<std::string> trail;
        const auto requests = sim.requests();
        for (std::size_t i = first; i < requests.size(); ++i) {
            if (requests[i].path == "/api/hands/heartbeat") trail.push_back("heartbeat");
            if (requests[i].path == pull_path) trail.push_back("pull");
            if (requests[i].path == status_path) trail.push_back("report");
        }
        return trail;
    };

    // Paused: the start and the first tick each send a heartbeat, and nothing else goes to the Hub.
    write_file(home.data_dir() / "enabled.json", R"({"enabled":false})");
    std::size_t first = sim.requests().size();
    start_client();
    ASSERT_TRUE(eventually([&] { return trail_since(first).size() >= 2; }, 40s));
    EXPECT_EQ(trail_since(first), (std::vector<std::string>{"heartbeat", "heartbeat"}));
    EXPECT_EQ(sim.operation(left)->status, "running");
    EXPECT_TRUE(std::filesystem::exists(record));
    client().terminate();

    // Resumed: the heartbeat first, then the pull that settles the entry, then its report.
    write_file(home.data_dir() / "enabled.json", R"({"enabled":true})");
    first = sim.requests().size();
    start_client();
    ASSERT_TRUE(operation_finished(sim, left));
    const auto trail = trail_since(first);
    ASSERT_GE(trail.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(trail.begin(), trail.begin() + 3),
              (std::vector<std::string>{"heartbeat", "pull", "report"}));
    EXPECT_EQ(last_message(sim, left), "客户端在执行该操作时意外退出，操作未完成");
}

}  // namespace
