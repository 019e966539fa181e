// The user stays in charge of the real velto-hand binary, under a private Xvfb (with a window manager)
// and D-Bus session, against the simulated Hub: the pause switch in the exported tray menu stops a
// running computer-use task and the Hand's work until resumed, a person moving the pointer stops a
// task, the tray shows what is running, and each operation leaves one line in the local record.
#include <gtest/gtest.h>

#include <thread>

#include "base/json.hpp"
#include "client_on_x11.hpp"
#include "hub_operations.hpp"
#include "hub_sim/hub_sim.hpp"
#include "sni_watcher.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"
// Xlib last: its macros would rewrite names in the headers above.
#include "../desktop/input_x11_observer.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;
using hub_sim::Json;

namespace {

class UserInCharge : public ClientOnX11 {
protected:
    UserInCharge() : ClientOnX11(1280, 800) {}  // the model sees the screen unscaled

    SniWatcher watcher;
    hub_sim::Hand hand;

    void SetUp() override {
        ClientOnX11::SetUp();
        if (HasFatalFailure()) return;
        auto stored = store_signed_in_hand(sim);
        ASSERT_TRUE(stored);
        hand = *stored;
    }

    void start_client() {
        ClientOnX11::start_client();
        ASSERT_TRUE(eventually([&] { return watcher.menu_labels().has_value(); }, 20s));
    }

    std::string signed_in_tooltip(const std::string& state) const {
        return "Velto · 已登录 · " + sim.base_url() + " · " + state;
    }

    std::vector<hub_sim::RecordedRequest> requests_to(const std::string& path) {
        return ClientOnX11::requests_to("POST", path);
    }
    std::vector<bool> heartbeat_switches() {
        std::vector<bool> out;
        for (const auto& r : requests_to("/api/hands/heartbeat"))
            out.push_back(json::parse_strict(r.body)->value("enabled", true));
        return out;
    }
    std::size_t pulls() { return requests_to("/api/hands/operations/pull").size(); }
    std::size_t model_requests(const std::string& op) { return sim.operation(op)->step_requests.size(); }

    std::string status_of(const std::string& op) { return sim.operation(op)->status; }
    std::optional<std::string> final_message(const std::string& op) {
        auto seen = sim.operation(op);
        if (!seen || seen->history.empty()) return std::nullopt;
        return seen->history.back().message;
    }

    std::filesystem::path record_file() const { return home.root() / "state" / "velto-hand" / "operations.jsonl"; }
    // The record's line for the operation, read as JSON.
    std::optional<Json> record_of(const std::string& op) {
        for (const auto& line : lines_of(read_file(record_file()))) {
            auto parsed = json::parse_strict(line);
            if (parsed && parsed->value("operation_id", "") == op) return *parsed;
        }
        return std::nullopt;
    }

    std::pair<int, int> pointer() {
        auto text = run_command("xdotool getmouselocation --shell");
        auto value = [&](const char* key) { return std::atoi(text.c_str() + text.find(key) + std::strlen(key)); };
        return {value("X="), value("Y=")};
    }
};

}  // namespace

TEST_F(UserInCharge, ThePauseSwitchStopsARunningTaskAndTheHandsWorkUntilResumed) {
    X11Observer observer;
    // Typed text goes to a window of the test's own, not to the client's page.
    Window sink = observer.window(900, 500, 300, 200, 0x202020, KeyPressMask);
    XSetInputFocus(observer.display(), sink, RevertToParent, CurrentTime);
    XSync(observer.display(), False);

    // Queued before the start: a typing operation (recorded with its length only), and a task that
    // holds a key combination, then waits step after step.
    const std::string known_text = "velto-known-text-5517";
    auto typed = sim.queue_operation(hand.id, "type_text", Json{{"text", known_text}}, "输入测试");
    auto task = sim.queue_operation(hand.id, "computer_use", Json{{"goal", "一直等"}}, "长任务");
    sim.script_answers(task, {continue_with({{"kind", "key_press"}, {"key", "a"}, {"modifiers", {"shift", "ctrl"}}})});
    sim.set_default_answer(task, wait_a_second());
    start_client();
    EXPECT_EQ(status_of(typed), "done");

    ASSERT_TRUE(eventually([&] { return watcher.item_title() == "Velto · 正在执行：长任务"; }, 15s));
    EXPECT_EQ(watcher.item_icon_name(), "velto-hand-tray-busy");
    EXPECT_EQ(watcher.menu_labels(), (std::vector<std::string>{"打开", "暂停远程操控", "登录时启动", "-", "退出"}));
    ASSERT_TRUE(eventually([&] { return model_requests(task) >= 3; }, 15s));

    // The user pauses in the middle of a step's wait.
    std::size_t beats_before = heartbeat_switches().size();
    std::size_t pulls_before = pulls();
    std::size_t asked = model_requests(task);
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(watcher.click("暂停远程操控"));
    asked = std::max(asked, model_requests(task));
    ASSERT_TRUE(eventually([&] { return status_of(task) == "failed"; }, 5s));
    EXPECT_EQ(final_message(task), "已在本机暂停远程操控");
    EXPECT_EQ(model_requests(task), asked) << "no model request after the pause";
    EXPECT_TRUE(observer.keys_down().empty()) << "every key the client pressed is up";

    // The tray is back to normal, showing the pause; the menu offers to resume.
    EXPECT_TRUE(eventually([&] { return watcher.item_title() == signed_in_tooltip("已禁用"); }, 5s));
    EXPECT_EQ(watcher.item_icon_name(), "velto-hand-tray");
    EXPECT_EQ(watcher.menu_labels(), (std::vector<std::string>{"打开", "恢复远程操控", "登录时启动", "-", "退出"}));
    EXPECT_EQ(read_file(home.data_dir() / "enabled.json"), R"({"enabled":false})");
    EXPECT_EQ(file_mode(home.data_dir() / "enabled.json"), 0600u);

    // The next heartbeats say so, through a timer tick, and nothing is pulled meanwhile.
    auto waiting = sim.queue_operation(hand.id, "check_connection");
    ASSERT_TRUE(eventually([&] { return heartbeat_switches().size() >= beats_before + 2; }, 15s));
    auto switches = heartbeat_switches();
    for (std::size_t i = beats_before; i < switches.size(); ++i) EXPECT_FALSE(switches[i]) << i;
    EXPECT_EQ(pulls(), pulls_before);
    EXPECT_EQ(status_of(waiting), "pending");

    // Resuming needs no restart: the waiting operation runs at once.
    ASSERT_TRUE(watcher.click("恢复远程操控"));
    ASSERT_TRUE(eventually([&] { return status_of(waiting) == "done"; }, 5s));
    EXPECT_TRUE(heartbeat_switches().back());
    EXPECT_GT(pulls(), pulls_before);
    EXPECT_EQ(read_file(home.data_dir() / "enabled.json"), R"({"enabled":true})");
    EXPECT_TRUE(eventually([&] { return watcher.item_title() == signed_in_tooltip("已启用"); }, 5s));
    EXPECT_EQ(watcher.menu_labels(), (std::vector<std::string>{"打开", "暂停远程操控", "登录时启动", "-", "退出"}));
    EXPECT_TRUE(client().running());

    // One line per operation, with its fields, and no secret.
    const std::string record = read_file(record_file());
    EXPECT_EQ(lines_of(record).size(), 3u) << record;
    EXPECT_EQ(file_mode(record_file()), 0600u);
    auto typing = record_of(typed);
    ASSERT_TRUE(typing) << record;
    EXPECT_EQ((*typing)["kind"], "type_text");
    EXPECT_EQ((*typing)["outcome"], "done");
    EXPECT_EQ((*typing)["text_chars"], known_text.size());
    for (const char* key : {"time", "operation_id", "kind", "outcome", "message", "duration_ms"})
        EXPECT_TRUE(typing->contains(key)) << key;
    auto stopped = record_of(task);
    ASSERT_TRUE(stopped) << record;
    EXPECT_EQ((*stopped)["outcome"], "failed");
    EXPECT_EQ((*stopped)["message"], "已在本机暂停远程操控");
    EXPECT_GE((*stopped)["duration_ms"].get<int>(), 2000);
    EXPECT_EQ(record.find(known_text), std::string::npos);
    EXPECT_EQ(record.find(hand.token), std::string::npos);
    const std::string cookie = json::parse_strict(read_file(home.data_dir() / "session.json"))->value("cookie", "");
    EXPECT_EQ(record.find(cookie), std::string::npos);
}

TEST_F(UserInCharge, APersonMovingThePointerStopsTheTaskBeforeItsNextAction) {
    X11Observer observer;
    auto task = sim.queue_operation(hand.id, "computer_use", Json{{"goal", "移动鼠标"}}, "移动任务");
    sim.script_answers(task, {continue_with({{"kind", "mouse_move"}, {"x", 200}, {"y", 150}}), wait_a_second()});
    // Had it gone on, the task would have put the pointer here.
    sim.set_default_answer(task, continue_with({{"kind", "mouse_move"}, {"x", 300}, {"y", 300}}));
    start_client();
    ASSERT_TRUE(eventually([&] { return model_requests(task) >= 2; }, 15s));
    ASSERT_EQ(pointer(), std::make_pair(200, 150));

    // During the wait a person grabs the mouse (another X client moves the pointer).
    run_command("xdotool mousemove 640 420");
    ASSERT_TRUE(eventually([&] { return status_of(task) == "failed"; }, 10s));
    EXPECT_EQ(final_message(task), "检测到本机有人操作，已停止远程任务");
    EXPECT_EQ(pointer(), std::make_pair(640, 420)) << "no action ran after the person moved the pointer";
    EXPECT_LE(model_requests(task), 3u);
    EXPECT_TRUE(observer.keys_down().empty());

    // The tray returns to normal; the record has the task's end.
    EXPECT_TRUE(eventually([&] { return watcher.item_title() == signed_in_tooltip("已启用"); }, 5s));
    EXPECT_EQ(watcher.item_icon_name(), "velto-hand-tray");
    auto line = record_of(task);
    ASSERT_TRUE(line);
    EXPECT_EQ((*line)["kind"], "computer_use");
    EXPECT_EQ((*line)["message"], "检测到本机有人操作，已停止远程任务");

    // A single-step operation is not affected by where the pointer was.
    auto move = sim.queue_operation(hand.id, "mouse_move", Json{{"x", 50}, {"y", 60}});
    ASSERT_TRUE(eventually([&] { return status_of(move) == "done"; }, 15s));
    EXPECT_EQ(pointer(), std::make_pair(50, 60));
}
