// The simulated Hub's three ways of listing operations in the pull, switched in process, over its
// control API and by the program's --listing flag, and its user's cancel.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <fstream>

#include "hub/hub_client.hpp"
#include "hub_sim/hub_sim.hpp"
#include "test_env.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using hub_sim::Json;

// One operation of each status a Hub can hold; what the pull then shows, as "status" in queue order.
std::vector<std::string> listed_statuses(hub_sim::HubSim& sim, const std::string& base_url) {
    auto hand = sim.register_hand("list@example.com", "m-" + std::to_string(sim.hands().size()));
    for (const char* status : {"pending", "running", "done", "failed"})
        sim.queue_operation(hand.id, "mouse_move", nullptr, "", status);
    EXPECT_TRUE(sim.cancel_operation(sim.queue_operation(hand.id, "mouse_move")));
    auto client = hub::HubClient::create(base_url);
    auto items = client->pull_pending(hand.token);
    EXPECT_TRUE(items);
    std::vector<std::string> statuses;
    for (const auto& op : items.value_or(std::vector<hub::OperationView>{})) statuses.push_back(op.status);
    return statuses;
}

const std::vector<std::string> open{"pending", "running", "cancelled"};
const std::vector<std::string> pending_only{"pending"};
const std::vector<std::string> everything{"pending", "running", "done", "failed", "cancelled"};

TEST(HubSimListing, InProcessAndOverTheControlApi) {
    hub_sim::HubSim sim;
    ASSERT_TRUE(sim.start());
    EXPECT_EQ(sim.listing(), hub_sim::Listing::Open);
    EXPECT_EQ(listed_statuses(sim, sim.base_url()), open);
    sim.set_listing(hub_sim::Listing::Pending);
    EXPECT_EQ(listed_statuses(sim, sim.base_url()), pending_only);

    httplib::Client control(sim.base_url());
    auto set = control.Post("/_sim/listing", R"({"listing":"all"})", "application/json");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->status, 200);
    EXPECT_EQ(Json::parse(control.Get("/_sim/listing")->body)["listing"], "all");
    EXPECT_EQ(listed_statuses(sim, sim.base_url()), everything);
    EXPECT_EQ(control.Post("/_sim/listing", R"({"listing":"some"})", "application/json")->status, 400);
    EXPECT_EQ(sim.listing(), hub_sim::Listing::All);

    EXPECT_EQ(control.Post("/_sim/operations/op-1/cancel", "", "application/json")->status, 200);
    EXPECT_EQ(sim.operation("op-1")->status, "cancelled");
    EXPECT_TRUE(sim.operation("op-1")->history.empty()) << "a cancel is not a report";
    EXPECT_EQ(control.Post("/_sim/operations/op-999/cancel", "", "application/json")->status, 404);
    sim.stop();
}

TEST(HubSimListing, TheProgramTakesItFromItsCommandLine) {
    testing::TempDir dir;
    const auto out = dir.path() / "sim.out";
    auto program = testing::ChildProcess::spawn(
        {std::string(VELTO_TEST_BINARY_DIR) + "/velto-hub-sim", "--port", "0", "--listing", "pending"}, {}, out);
    std::string url;
    ASSERT_TRUE(testing::eventually(
        [&] {
            std::ifstream in(out);
            std::getline(in, url);
            return url.starts_with("http://127.0.0.1:");
        },
        10s));
    httplib::Client control(url);
    EXPECT_EQ(Json::parse(control.Get("/_sim/listing")->body)["listing"], "pending");
    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait_for(10s), 0);

    auto refused = testing::ChildProcess::spawn(
        {std::string(VELTO_TEST_BINARY_DIR) + "/velto-hub-sim", "--listing", "sometimes"}, {}, dir.path() / "no.out");
    EXPECT_EQ(refused.wait_for(10s), 2);
}

}  // namespace
}  // namespace velto
