// The real velto-hand binary under a private Xvfb, against the simulated Hub: what the start-up sync
// leaves for later (a computer-use task, which it never starts) is taken by the worker's first cycle
// as soon as the window is up, not at the loop's first tick.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/tray_loop.hpp"
#include "client_on_x11.hpp"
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

}  // namespace
