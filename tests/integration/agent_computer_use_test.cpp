// The computer-use loop against the simulated Hub over real HTTP, on a recording 2560x1600 desktop.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <turbojpeg.h>

#include <memory>
#include <mutex>

#include "agent/computer_use.hpp"
#include "desktop/session_env.hpp"
#include "fake_desktop_backend.hpp"
#include "hub_operations.hpp"
#include "hub_sim/hub_sim.hpp"
#include "image_probe.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::computer_use;
using hub_sim::Json;
using std::chrono::milliseconds;
using velto::testing::continue_with;
using velto::testing::move_to;

namespace {

constexpr int screen_width = 2560;
constexpr int screen_height = 1600;

using velto::testing::base64_decode;
using velto::testing::decode_jpeg;

Json move_to(double x, double y) {
    return {{"kind", "mouse_move"}, {"x", x}, {"y", y}};
}

// Sleeps are recorded instead of waited, unless the test wants the real ones.
struct RecordedPauses {
    std::mutex mu;
    std::vector<milliseconds> pauses;
    std::vector<milliseconds> taken() {
        std::lock_guard lock(mu);
        return pauses;
    }
};

// Fails every call that starts with the prefix with the reason.
std::function<std::optional<std::string>(const std::string&)> failing(std::string prefix, std::string reason) {
    return [prefix, reason](const std::string& call) -> std::optional<std::string> {
        if (call.starts_with(prefix)) return reason;
        return std::nullopt;
    };
}

// A Hand with one queued computer-use operation on a fresh simulated Hub.
class HubTask : public ::testing::Test {
protected:
    void SetUp() override {
        desktop_.monitor_list = {{"FAKE-0", 0, 0, screen_width, screen_height, true}};
        ASSERT_TRUE(sim_.start());
        hand_ = sim_.register_hand("agent@example.com", "2b8e6f0c-93a1-4c59-8f2e-0d7a1c3b5e44");
        op_ = sim_.queue_operation(hand_.id, "computer_use", {{"goal", "把鼠标移到屏幕中间"}});
        auto client = hub::HubClient::create(sim_.base_url());
        ASSERT_TRUE(client) << client.error().chain();
        client_.emplace(std::move(*client));
    }

    Result<LoopEnd> run(const TaskEnvironment& env) { return run_task(*client_, hand_.token, op_, "目标", env); }

    // Sleeps are recorded instead of waited.
    TaskEnvironment recording_environment(RecordedPauses& record) {
        TaskEnvironment env{{desktop_, launcher_}};
        env.timing.sleep = [&record](milliseconds pause) {
            std::lock_guard lock(record.mu);
            record.pauses.push_back(pause);
        };
        return env;
    }

    std::pair<int, int> pointer_position() const { return {desktop_.pointer.x, desktop_.pointer.y}; }

    std::vector<Json> step_bodies() { return sim_.operation(op_)->step_requests; }

    std::vector<hub_sim::RecordedRequest> step_requests() {
        std::vector<hub_sim::RecordedRequest> out;
        for (auto& request : sim_.requests())
            if (request.path.ends_with("/computer_use/step")) out.push_back(std::move(request));
        return out;
    }

    std::string step_path() const { return "/api/hands/operations/" + op_ + "/computer_use/step"; }

    velto::testing::FakeDesktopBackend desktop_;
    velto::testing::FakeLaunchPlatform launcher_;
    hub_sim::HubSim sim_;
    hub_sim::Hand hand_;
    std::string op_;
    std::optional<hub::HubClient> client_;
};

using ComputerUseTask = HubTask;

}  // namespace

TEST_F(ComputerUseTask, ShowsTheModelAScaledJpegAndMapsItsMoveOntoTheRealPointer) {
    desktop_.capture_rgb = 0x3366CC;
    sim_.script_answers(op_, {continue_with(move_to(640.0, 400.5)), {{"status", "done"}, {"message", " 移好了 "}}});
    RecordedPauses pauses;
    auto end = run(recording_environment(pauses));
    ASSERT_TRUE(end) << end.error().chain();

    EXPECT_EQ(pointer_position(), std::make_pair(1280, 802));
    EXPECT_EQ(pauses.taken(), std::vector<milliseconds>{milliseconds(400)});
    // One desktop session for the whole task: the screen is checked and read at each step, and the
    // pointer read at the start, before each model request and each action, and after our own move.
    EXPECT_EQ(desktop_.sessions_opened, 1);
    EXPECT_EQ(desktop_.sessions_closed, 1);
    EXPECT_EQ(desktop_.actions(),
              (std::vector<std::string>{"pointer", "check_capture", "monitors", "capture FAKE-0", "pointer", "pointer",
                                        "check_input", "monitors", "move 1280 802", "pointer", "check_capture",
                                        "monitors", "capture FAKE-0", "pointer"}));

    auto bodies = step_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    const Json& first = bodies[0];
    EXPECT_EQ(first["media_type"], "image/jpeg");
    EXPECT_EQ(first["image_width"], 1280);
    EXPECT_EQ(first["image_height"], 800);
    EXPECT_EQ(first["screen_width"], screen_width);
    EXPECT_EQ(first["screen_height"], screen_height);
    EXPECT_EQ(first["step"], 1);
    EXPECT_EQ(first["last_action"], Json(nullptr));
    EXPECT_EQ(first["last_result"], Json(nullptr));
    EXPECT_EQ(first["history"], Json::array());

    auto jpeg = decode_jpeg(base64_decode(first["screenshot_base64"].get<std::string>()));
    ASSERT_EQ(jpeg.width, 1280);
    ASSERT_EQ(jpeg.height, 800);
    const std::uint8_t* centre = &jpeg.rgb[(std::size_t(400) * 1280 + 640) * 3];
    EXPECT_NEAR(centre[0], 0x33, 6);
    EXPECT_NEAR(centre[1], 0x66, 6);
    EXPECT_NEAR(centre[2], 0xCC, 6);

    // The second request carries the move exactly as the model wrote it and what came of it.
    const Json& second = bodies[1];
    EXPECT_EQ(second["step"], 2);
    EXPECT_EQ(second["last_action"], move_to(640.0, 400.5));
    EXPECT_EQ(second["last_result"], "已移动鼠标");
    EXPECT_EQ(second["history"], Json::parse(R"([{"step":1,"action":{"kind":"mouse_move","x":640.0,"y":400.5},
        "result":"已移动鼠标"}])"));

    // Done: the last screen, at full size, is uploaded as PNG and named in the report.
    EXPECT_EQ(end->kind, LoopEnd::Kind::Done);
    EXPECT_EQ(end->message, "移好了");
    ASSERT_TRUE(end->screenshot);
    EXPECT_EQ(end->screenshot->file_name, "screenshot.png");
    auto png = imaging::decode_png(end->screenshot->bytes);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, std::uint32_t(screen_width));
    EXPECT_EQ(png->height, std::uint32_t(screen_height));

    auto reported = upload_result(*client_, Timing::real(), hand_.token, op_, *end);
    ASSERT_TRUE(reported) << reported.error().chain();
    auto op = sim_.operation(op_);
    ASSERT_EQ(op->history.size(), 1u);
    EXPECT_EQ(op->history[0].status, "done");
    EXPECT_EQ(op->history[0].message, "移好了");
    ASSERT_TRUE(op->history[0].attachment);
    const Json& attachment = *op->history[0].attachment;
    EXPECT_EQ(attachment["filename"], "screenshot.png");
    EXPECT_EQ(attachment["content_type"], "image/png");
    EXPECT_EQ(attachment["size"], end->screenshot->bytes.size());
    auto upload = sim_.upload(attachment["key"].get<std::string>());
    ASSERT_TRUE(upload);
    EXPECT_TRUE(upload->bytes == std::string(end->screenshot->bytes.begin(), end->screenshot->bytes.end()));
}

TEST_F(ComputerUseTask, KeepsTenHistoryItemsAfterTwelveSuccessfulSteps) {
    std::vector<Json> answers;
    for (int i = 1; i <= 12; ++i) answers.push_back(continue_with(move_to(10 * i, 20)));
    answers.push_back({{"status", "success"}});
    sim_.script_answers(op_, answers);
    RecordedPauses pauses;
    auto end = run(recording_environment(pauses));
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->kind, LoopEnd::Kind::Done);
    EXPECT_EQ(end->message, "已完成本机操作");

    auto bodies = step_bodies();
    ASSERT_EQ(bodies.size(), 13u);
    for (std::size_t i = 0; i < bodies.size(); ++i) EXPECT_EQ(bodies[i]["step"], i + 1);
    const Json& last = bodies.back();
    ASSERT_EQ(last["history"].size(), 10u);
    EXPECT_EQ(last["history"].front()["step"], 3);
    EXPECT_EQ(last["history"].back()["step"], 12);
    EXPECT_EQ(last["last_action"], move_to(120, 20));
    EXPECT_EQ(pointer_position(), std::make_pair(240, 40));
    EXPECT_EQ(pauses.taken(), std::vector<milliseconds>(12, milliseconds(400)));
}

TEST_F(ComputerUseTask, ThreeFailedStepsInARowEndTheTaskWithTheThirdError) {
    sim_.script_answers(op_, {
                                 continue_with(move_to(1, 1)),
                                 continue_with({{"kind", "screenshot"}}),  // refused: fails to convert
                                 continue_with(move_to(2, 2)),             // resets the count
                                 continue_with({{"kind", "mouse_click"}, {"x", 1e12}, {"y", 1}}),
                                 continue_with(nullptr),
                                 continue_with({{"kind", "key_press"}, {"key", "f13"}}),
                             });
    RecordedPauses pauses;
    auto end = run(recording_environment(pauses));
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->kind, LoopEnd::Kind::Failed);
    EXPECT_EQ(end->message, "不支持该按键");
    EXPECT_FALSE(end->screenshot);

    auto bodies = step_bodies();
    ASSERT_EQ(bodies.size(), 6u);
    EXPECT_EQ(bodies[2]["last_result"], "无法执行该操作（screenshot）");
    EXPECT_EQ(bodies[2]["last_action"], (Json{{"kind", "screenshot"}}));
    EXPECT_EQ(bodies[3]["last_result"], "已移动鼠标");
    EXPECT_EQ(bodies[4]["last_result"], "坐标 x 超出范围");
    EXPECT_EQ(bodies[5]["last_action"], Json(nullptr));
    EXPECT_EQ(bodies[5]["last_result"], "无法执行该操作（）");
    EXPECT_EQ(bodies[5]["history"].size(), 5u);
    // Only the two carried-out moves are followed by a pause.
    EXPECT_EQ(pauses.taken(), std::vector<milliseconds>(2, milliseconds(400)));
}

TEST_F(ComputerUseTask, RetriesOneFailedStepRequestAfterTheRealPause) {
    hub_sim::Fault fault;
    fault.method = "POST";
    fault.path = step_path();
    fault.count = 1;
    fault.status = 502;
    sim_.add_fault(fault);
    sim_.script_answers(op_, {{{"status", "done"}}});

    auto end = run(TaskEnvironment{{desktop_, launcher_}});
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->kind, LoopEnd::Kind::Done);

    auto requests = step_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_GE(requests[1].at_ms - requests[0].at_ms, 400);
    // The failed request used up its step number.
    EXPECT_EQ(Json::parse(requests[0].body)["step"], 1);
    EXPECT_EQ(Json::parse(requests[1].body)["step"], 2);
    EXPECT_EQ(Json::parse(requests[1].body)["last_action"], Json(nullptr));
}

TEST_F(ComputerUseTask, TwoFailedStepRequestsInARowEndTheTask) {
    hub_sim::Fault fault;
    fault.method = "POST";
    fault.path = step_path();
    fault.count = 2;
    fault.status = 500;
    sim_.add_fault(fault);
    RecordedPauses pauses;
    auto end = run(recording_environment(pauses));
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->kind, LoopEnd::Kind::Failed);
    EXPECT_EQ(end->message, "向网站请求下一步失败");
    EXPECT_EQ(step_requests().size(), 2u);
    EXPECT_EQ(pauses.taken(), std::vector<milliseconds>{milliseconds(400)});
}

TEST_F(ComputerUseTask, AFailedRequestRightAfterAFailedActionEndsTheTask) {
    sim_.script_answers(op_, {continue_with(move_to(5, 5))});
    RecordedPauses pauses;
    auto env = recording_environment(pauses);
    // The desktop refuses the move, and the Hub fails the request that follows it.
    desktop_.fail_when = [this](const std::string& call) -> std::optional<std::string> {
        if (!call.starts_with("move")) return std::nullopt;
        hub_sim::Fault fault;
        fault.path = step_path();
        fault.status = 503;
        sim_.add_fault(fault);
        return "测试";
    };
    auto end = run(env);
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->message, "向网站请求下一步失败");
    EXPECT_EQ(step_requests().size(), 2u);
    EXPECT_TRUE(pauses.taken().empty());
}

TEST_F(ComputerUseTask, ThreeFailedExecutionsInARowEndTheTaskWithTheThirdError) {
    sim_.set_default_answer(op_, continue_with(move_to(5, 5)));
    RecordedPauses pauses;
    auto env = recording_environment(pauses);
    auto attempts = std::make_shared<int>(0);
    desktop_.fail_when = [attempts](const std::string& call) -> std::optional<std::string> {
        if (!call.starts_with("move")) return std::nullopt;
        return "第" + std::to_string(++*attempts) + "次";
    };
    auto end = run(env);
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->kind, LoopEnd::Kind::Failed);
    EXPECT_EQ(end->message, "无法移动鼠标：第3次");
    auto bodies = step_bodies();
    ASSERT_EQ(bodies.size(), 3u);
    EXPECT_EQ(bodies[2]["last_result"], "无法移动鼠标：第2次");
    EXPECT_EQ(bodies[2]["history"].size(), 2u);
    EXPECT_TRUE(pauses.taken().empty());
}

TEST_F(ComputerUseTask, EndsAtTheStepLimitAfterTwentyFiveRequests) {
    sim_.set_default_answer(op_, continue_with(move_to(7, 9)));
    RecordedPauses pauses;
    auto end = run(recording_environment(pauses));
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->kind, LoopEnd::Kind::Failed);
    EXPECT_EQ(end->message, "本机操作步数已达上限，未能完成。");
    auto bodies = step_bodies();
    ASSERT_EQ(bodies.size(), 25u);
    EXPECT_EQ(bodies.back()["step"], 25);
    EXPECT_EQ(pauses.taken().size(), 25u);
    EXPECT_EQ(pointer_position(), std::make_pair(14, 18));
}

TEST_F(ComputerUseTask, EndsWhenTheTimeIsUp) {
    sim_.set_default_answer(op_, continue_with(move_to(1, 1)));
    RecordedPauses pauses;
    auto env = recording_environment(pauses);
    // Every look at the clock finds another minute gone: the ninth check sees 540 s.
    auto ticks = std::make_shared<int>(0);
    env.timing.now = [ticks] { return std::chrono::steady_clock::time_point(std::chrono::minutes((*ticks)++)); };
    auto end = run(env);
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->message, "本机操作超时，未能在限定时间内完成。");
    EXPECT_EQ(step_bodies().size(), 8u);
}

TEST_F(ComputerUseTask, WaitsTheWaitAgainBeforeTheNextScreenshot) {
    sim_.script_answers(op_, {continue_with({{"kind", "wait"}, {"seconds", 1}}),
                              continue_with({{"kind", "wait"}, {"seconds", 0}}),
                              {{"status", "done"}}});
    RecordedPauses pauses;
    auto started = std::chrono::steady_clock::now();
    auto end = run(recording_environment(pauses));
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(1000));  // the executor's own wait
    EXPECT_EQ(pauses.taken(), (std::vector<milliseconds>{milliseconds(1000), milliseconds(1)}));
    EXPECT_EQ(step_bodies()[1]["last_result"], "已等待");
}

TEST_F(ComputerUseTask, EndsAsFailedWithTheModelsReasonOrTheParsersSentence) {
    struct Case {
        Json answer;
        std::string message;
    };
    for (const auto& c : std::vector<Case>{
             // The decision's default message is never blank, so a reason code alone does not replace it.
             {{{"ok", false}, {"code", "no_vision"}}, "没能完成本机操作"},
             {{{"ok", false}, {"code", "no_vision"}, {"message", " 换个模型 "}}, "换个模型"},
             {{{"status", "failed"}}, "没能完成本机操作"},
             {{{"status", "thinking"}}, "无法识别的步骤状态（thinking）"},
             {Json::object(), "模型没有给出下一步动作"},
         }) {
        std::string op = sim_.queue_operation(hand_.id, "computer_use", {{"goal", "x"}});
        sim_.script_answers(op, {c.answer});
        RecordedPauses pauses;
        auto end = run_task(*client_, hand_.token, op, "x", recording_environment(pauses));
        ASSERT_TRUE(end) << end.error().chain();
        EXPECT_EQ(end->kind, LoopEnd::Kind::Failed) << c.answer.dump();
        EXPECT_EQ(end->message, c.message) << c.answer.dump();
        EXPECT_EQ(sim_.operation(op)->step_requests.size(), 1u);

        // A failed task reports its message and uploads nothing.
        ASSERT_TRUE(upload_result(*client_, Timing::real(), hand_.token, op, *end));
        auto reported = sim_.operation(op);
        ASSERT_EQ(reported->history.size(), 1u);
        EXPECT_EQ(reported->history[0].status, "failed");
        EXPECT_EQ(reported->history[0].message, c.message);
        EXPECT_FALSE(reported->history[0].attachment);
    }
    for (const auto& request : sim_.requests()) EXPECT_EQ(request.path.find("presign"), std::string::npos);
}

TEST_F(ComputerUseTask, ATakenOfflineHandStopsTheTaskWithKicked) {
    sim_.script_answers(op_, {continue_with(move_to(3, 3))});
    ASSERT_TRUE(sim_.take_offline(hand_.id));
    RecordedPauses pauses;
    auto end = run(recording_environment(pauses));
    ASSERT_FALSE(end);
    EXPECT_TRUE(is_kicked(end.error()));
    EXPECT_EQ(step_requests().size(), 1u);
}

TEST_F(ComputerUseTask, AnUnreadableScreenStopsTheTaskBeforeAnyRequest) {
    desktop_.fail_when = failing("check_capture", desktop::capture_refusal({}, "无法连接到 X 显示 :65000"));
    RecordedPauses pauses;
    auto end = run(recording_environment(pauses));
    ASSERT_TRUE(end) << end.error().chain();
    EXPECT_EQ(end->kind, LoopEnd::Kind::Failed);
    EXPECT_NE(end->message.find("无法读取屏幕画面"), std::string::npos) << end->message;
    EXPECT_TRUE(step_requests().empty());
}

TEST_F(ComputerUseTask, AFailedUploadAddressRequestSendsNothingFurther) {
    sim_.script_answers(op_, {{{"status", "done"}}});
    RecordedPauses pauses;
    auto end = run(recording_environment(pauses));
    ASSERT_TRUE(end && end->kind == LoopEnd::Kind::Done);

    hub_sim::Fault fault;
    fault.path = "/api/hands/operations/" + op_ + "/attachment/presign";
    fault.status = 500;
    sim_.add_fault(fault);
    sim_.clear_requests();
    auto reported = upload_result(*client_, Timing::real(), hand_.token, op_, *end);
    ASSERT_FALSE(reported);
    EXPECT_TRUE(reported.error().outermost().starts_with("申请截图上传地址失败（HTTP 500")) << reported.error().chain();
    EXPECT_EQ(sim_.requests().size(), 1u);
    EXPECT_TRUE(sim_.operation(op_)->history.empty());
}

TEST_F(HubTask, MapsTheModelsImageOntoThePrimaryMonitorWhereverItSits) {
    // Two monitors side by side, the right one primary.
    desktop_.monitor_list = {{"VELTO-0", 0, 0, screen_width / 2, screen_height, false},
                             {"VELTO-1", screen_width / 2, 0, screen_width / 2, screen_height, true}};
    sim_.script_answers(op_, {continue_with({{"kind", "mouse_click"}, {"x", 100}, {"y", 100}}), {{"status", "done"}}});
    RecordedPauses pauses;
    auto end = run(recording_environment(pauses));
    ASSERT_TRUE(end) << end.error().chain();

    // The right half, 1280x1600, is shown to the model as 1024x1280: (100, 100) is (125, 125) on that
    // monitor, which starts 1280 pixels to the right.
    const Json first = step_bodies().at(0);
    EXPECT_EQ(first["screen_width"], 1280);
    EXPECT_EQ(first["screen_height"], 1600);
    EXPECT_EQ(first["image_width"], 1024);
    EXPECT_EQ(first["image_height"], 1280);
    EXPECT_EQ(pointer_position(), std::make_pair(1280 + 125, 125));
    ASSERT_TRUE(end->screenshot);
    auto png = imaging::decode_png(end->screenshot->bytes);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->width, 1280u);
}
