// A Wayland desktop that offers no way in (headless weston: no virtual input, no screen copy): the
// session is told apart, every desktop action fails with the one sentence naming what is missing and
// nothing is reported done, and the start-up check and `velto-hand doctor` say the same.
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "desktop/executor.hpp"
#include "hub_sim/hub_sim.hpp"
#include "main/choose_desktop.hpp"
#include "platform/linux/session_kind.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"
#include "wayland_desktop.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

const std::string sentence =
    "这个 Wayland 桌面没有提供远程输入和截屏接口（需要 wlroots 的虚拟指针、虚拟键盘和屏幕拷贝协议，"
    "或桌面门户的远程桌面和屏幕录制服务），无法代为操作";

// One weston for the whole program.
WestonDesktop* weston = nullptr;

class WestonNoWayIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() { weston = new WestonDesktop; }
    static void TearDownTestSuite() {
        delete weston;
        weston = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(weston->ready()) << weston->problem(); }

    TempHome home;
};

}  // namespace

TEST_F(WestonNoWayIn, TheSessionIsAWaylandDesktopWithoutAWayIn) {
    auto facts = platform::probe_session();
    ASSERT_TRUE(facts.wayland_globals) << facts.wayland_failure;
    EXPECT_EQ(platform::decide_session(facts), platform::SessionKind::WaylandWithoutWayIn);
    EXPECT_EQ(platform::no_way_in_sentence(facts), sentence);
}

TEST_F(WestonNoWayIn, EveryDesktopActionFailsWithTheSentence) {
    auto choice = app::choose_desktop();
    auto host = choice->host();
    const desktop::Action actions[] = {
        desktop::MouseMove{10, 10},        desktop::MouseClick{10, 10, 1, desktop::MouseButton::Left},
        desktop::TypeText{"abc"},          desktop::KeyStroke{"a", {"ctrl"}},
        desktop::Screenshot{std::nullopt},
    };
    for (const auto& action : actions) {
        auto result = desktop::execute(action, host);
        ASSERT_FALSE(result) << action.index();
        EXPECT_EQ(result.error(), sentence) << action.index();
    }
    // Nothing desktop-bound still works as before.
    auto waited = desktop::execute(desktop::Wait{1}, host);
    ASSERT_TRUE(waited);
}

TEST_F(WestonNoWayIn, TheClientReportsTheSentenceAsEachOperationsFailureAndNothingDone) {
    DbusSession bus;
    hub_sim::HubSim sim;
    ASSERT_TRUE(sim.start());
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    std::vector<std::string> ids{
        sim.queue_operation(hand->id, "mouse_click", json::Json{{"x", 5}, {"y", 5}}),
        sim.queue_operation(hand->id, "type_text", json::Json{{"text", "你好"}}),
        sim.queue_operation(hand->id, "screenshot"),
    };
    auto task = sim.queue_operation(hand->id, "computer_use", json::Json{{"goal", "看看屏幕"}});
    auto env = weston->child_env();
    env.insert(env.end(), {"VELTO_HUB_URL=" + sim.base_url(), "NO_COLOR=1"});
    auto client = ChildProcess::spawn({client_binary()}, env, home.root() / "client.out");

    for (const auto& id : ids) {
        ASSERT_TRUE(eventually([&] { return sim.operation(id)->status == "failed"; }, 30s))
            << id << " " << sim.operation(id)->status << "\n"
            << read_file(home.root() / "client.out");
        auto op = *sim.operation(id);
        EXPECT_EQ(op.history.back().message.value_or(""), sentence) << op.kind;
        for (const auto& entry : op.history) EXPECT_NE(entry.status, "done") << op.kind;
    }
    // The computer-use task ends at its first look at the screen, failed with the sentence; it never asks
    // the model.
    ASSERT_TRUE(eventually([&] { return sim.operation(task)->status == "failed"; }, 30s))
        << sim.operation(task)->status << "\n"
        << read_file(home.root() / "client.out");
    EXPECT_EQ(sim.operation(task)->history.back().message.value_or(""), sentence);
    EXPECT_TRUE(sim.operation(task)->step_requests.empty());
    // Said once at start, as the permission check.
    EXPECT_NE(read_file(home.log_file()).find(sentence), std::string::npos);
    client.terminate();
    sim.stop();
}

TEST_F(WestonNoWayIn, DoctorSaysTheSameAndFails) {
    auto env = weston->child_env();
    auto out = home.root() / "doctor.out";
    auto doctor = ChildProcess::spawn({client_binary(), "doctor"}, env, out);
    auto code = doctor.wait_for(30s);
    ASSERT_TRUE(code);
    EXPECT_EQ(*code, 1);
    auto report = read_file(out);
    EXPECT_NE(report.find(sentence), std::string::npos) << report;
    EXPECT_EQ(report.find("XTest"), std::string::npos) << report;
}
