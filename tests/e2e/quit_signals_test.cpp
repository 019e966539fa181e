// SIGTERM, SIGINT and SIGHUP end the real client in every state (signed out, signed in with no tray
// host, during the start-up) with exit status 0 and the exit line; only a signed-in client says goodbye
// to the Hub. An operation the start-up sync is carrying out stops and is reported.

#include <gtest/gtest.h>
#include <signal.h>

#include <thread>

#include "client_on_x11.hpp"
#include "hub_operations.hpp"
#include "hub_sim/hub_sim.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

class QuitSignals : public ClientOnX11 {
protected:
    QuitSignals() : ClientOnX11(1600, 900) {}

    // The heartbeats that said the Hand goes offline.
    std::size_t goodbyes() {
        std::size_t count = 0;
        for (const auto& r : requests_to("POST", "/api/hands/heartbeat"))
            if (r.body.find("\"online\":false") != std::string::npos) ++count;
        return count;
    }
};

constexpr int quit_signals[] = {SIGTERM, SIGINT, SIGHUP};

}  // namespace

TEST_F(QuitSignals, EndASignedOutClientWithSuccessAndNoGoodbye) {
    for (int signal : quit_signals) {
        SCOPED_TRACE(signal);
        auto& client = start_client();
        ASSERT_TRUE(eventually([&] { return !visible_windows().empty(); }, 20s));
        ASSERT_TRUE(wait_request("GET", "/login"));
        ::kill(client.pid(), signal);
        EXPECT_EQ(client.wait_for(10s), 0);
        ASSERT_TRUE(eventually([&] { return visible_windows().empty(); }, 30s));
    }
    EXPECT_EQ(goodbyes(), 0u);
}

TEST_F(QuitSignals, EndASignedInClientWithoutATrayHostAfterItsGoodbye) {
    // The private session bus has no StatusNotifier watcher: the client has no tray icon.
    ASSERT_TRUE(store_signed_in_hand(sim));
    for (int signal : quit_signals) {
        SCOPED_TRACE(signal);
        const auto before = goodbyes();
        auto& client = start_client();
        ASSERT_TRUE(eventually([&] { return !visible_windows().empty(); }, 20s));
        ::kill(client.pid(), signal);
        EXPECT_EQ(client.wait_for(10s), 0);
        EXPECT_EQ(goodbyes(), before + 1);
    }
}

TEST_F(QuitSignals, EndTheStartUpWithSuccess) {
    ASSERT_TRUE(store_signed_in_hand(sim));
    // The Hub holds the start-up sync: the signal comes while the client has shown nothing yet.
    hub_sim::Fault slow;
    slow.path = "/api/hands/heartbeat";
    slow.delay_s = 5;
    slow.count = 1;
    sim.add_fault(slow);
    auto& client = start_client();
    ASSERT_TRUE(wait_request("POST", "/api/hands/heartbeat"));
    ::kill(client.pid(), SIGTERM);
    EXPECT_EQ(client.wait_for(10s), 0);
    EXPECT_TRUE(visible_windows().empty());
}

TEST_F(QuitSignals, DuringTheStartUpSyncStopItsOperationReportItAndSayGoodbye) {
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    // Long enough to be typing when the signal comes: letters and characters outside the layout.
    std::string text;
    for (int i = 0; i < 300; ++i) text += std::string(1, static_cast<char>('a' + i % 26)) + "中文输入";
    for (int signal : quit_signals) {
        SCOPED_TRACE(signal);
        const auto before = goodbyes();
        const auto id = sim.queue_operation(hand->id, "type_text", {{"text", text}});
        auto& client = start_client();
        ASSERT_TRUE(eventually([&] { return sim.operation(id)->status == "running"; }, 30s));
        ::kill(client.pid(), signal);
        EXPECT_EQ(client.wait_for(20s), 0);
        EXPECT_EQ(trail(sim, id), (std::vector<std::string>{"running", "failed 客户端收到退出请求，操作未完成"}));
        EXPECT_EQ(goodbyes(), before + 1);
        EXPECT_TRUE(visible_windows().empty());
    }
    const std::string log = read_file(home.log_file());
    std::size_t exit_lines = 0;
    for (auto at = log.find("velto-hand 退出（退出码 0）：收到结束信号（SIGTERM、SIGINT 或 SIGHUP）");
         at != std::string::npos; at = log.find("velto-hand 退出（退出码 0）：收到结束信号", at + 1))
        ++exit_lines;
    EXPECT_EQ(exit_lines, std::size(quit_signals));
}
