#include <gtest/gtest.h>

#include <climits>

#include "agent/computer_use.hpp"
#include "agent/decision.hpp"

using namespace velto;
using namespace velto::computer_use;
using Kind = StepDecision::Kind;

namespace {

json::Json parse(std::string_view text) {
    auto doc = json::parse_strict(text);
    EXPECT_TRUE(doc) << text;
    return doc ? *doc : json::Json();
}

constexpr std::string_view no_vision_sentence =
    "当前平台大模型不支持看图，无法完成本机操作。请在管理后台换成支持视觉的模型后再试。";

}  // namespace

TEST(ParseDecision, ReadsKindMessageCodeAndAction) {
    struct Case {
        std::string response;
        Kind kind;
        std::string message;
        std::optional<std::string> code;
        std::optional<std::string> action;  // JSON text
    };
    for (const auto& c : std::vector<Case>{
             {R"({"status":"DONE"})", Kind::Done, "已完成本机操作", {}, {}},
             {R"({"status":" Completed ","message":"  好了 "})", Kind::Done, "好了", {}, {}},
             {R"({"status":"success","action":{"kind":"wait"}})", Kind::Done, "已完成本机操作", {}, {}},
             {R"({"ok":false,"status":"continue"})", Kind::Failed, "没能完成本机操作", {}, {}},
             {R"({"ok":false,"message":" 看不清 ","code":" no_vision "})", Kind::Failed, "看不清", " no_vision ", {}},
             {R"({"ok":false,"message":7,"code":3})", Kind::Failed, "没能完成本机操作", {}, {}},
             {R"({"status":"Error","code":"no_vision","message":"\u3000"})",
              Kind::Failed,
              "没能完成本机操作",
              "no_vision",
              {}},
             {R"({"status":"fail"})", Kind::Failed, "没能完成本机操作", {}, {}},
             {R"({"ok":true,"status":"action","action":{"kind":"wait","seconds":1}})",
              Kind::Continue,
              "继续执行",
              {},
              R"({"kind":"wait","seconds":1})"},
             {R"({"status":"continue","action":null,"message":"点一下"})", Kind::Continue, "点一下", {}, "null"},
             {R"({"ok":"false","status":5,"action":[1]})", Kind::Continue, "继续执行", {}, "[1]"},
             {R"({"action":{}})", Kind::Continue, "继续执行", {}, "{}"},
         }) {
        auto decision = parse_decision(parse(c.response));
        ASSERT_TRUE(decision) << c.response << ": " << decision.error();
        EXPECT_EQ(decision->kind, c.kind) << c.response;
        EXPECT_EQ(decision->message, c.message) << c.response;
        EXPECT_EQ(decision->code, c.code) << c.response;
        if (c.action)
            EXPECT_EQ(decision->action, parse(*c.action)) << c.response;
        else
            EXPECT_FALSE(decision->action) << c.response;
    }
}

TEST(ParseDecision, RefusesUnknownStatusAndMissingAction) {
    struct Case {
        std::string response, error;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"status":" Thinking "})", "无法识别的步骤状态（thinking）"},
             {R"({"status":"完成"})", "无法识别的步骤状态（完成）"},
             {R"({})", "模型没有给出下一步动作"},
             {R"({"status":"continue","message":"x"})", "模型没有给出下一步动作"},
             {R"([])", "模型没有给出下一步动作"},
             {R"("done")", "模型没有给出下一步动作"},
         }) {
        auto decision = parse_decision(parse(c.response));
        ASSERT_FALSE(decision) << c.response;
        EXPECT_EQ(decision.error(), c.error) << c.response;
    }
}

TEST(ParseDecision, StepAnswersNestedBeyondTheLimitAreRefusedAndTheLimitKeepsItsAction) {
    // A step answer whose action is `depth` arrays deep; the answer object adds one level.
    auto answer = [](std::size_t depth) {
        return R"({"status":"continue","action":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    for (std::size_t depth : {json::max_depth, std::size_t{1'000'000}}) {
        auto refused = json::parse_strict(answer(depth));
        ASSERT_FALSE(refused) << depth;
        EXPECT_EQ(refused.error().message(), "JSON nested deeper than " + std::to_string(json::max_depth) + " levels");
    }
    auto decision = parse_decision(parse(answer(json::max_depth - 1)));
    ASSERT_TRUE(decision) << decision.error();
    ASSERT_TRUE(decision->action);
    EXPECT_EQ(*decision->action, parse(std::string(json::max_depth - 1, '[') + std::string(json::max_depth - 1, ']')));
}

TEST(FailMessageFor, PrefersTheModelsWordsThenTheReasonCode) {
    struct Case {
        std::optional<std::string> code;
        std::string message, expected;
    };
    for (const auto& c : std::vector<Case>{
             {"no_vision", "  ", std::string(no_vision_sentence)},
             {"no_vision", "", std::string(no_vision_sentence)},
             {"no_vision", " 模型说不行 ", "模型说不行"},
             {std::nullopt, " \t", "没能完成本机操作"},
             {"No_Vision", "", "没能完成本机操作"},
             {" no_vision", "", "没能完成本机操作"},
             {"other", "坏了", "坏了"},
         }) {
        EXPECT_EQ(fail_message_for(c.code, c.message), c.expected) << c.code.value_or("-") << "/" << c.message;
    }
}

TEST(ReadModelCoordinate, RoundsHalvesAwayAndMarksWhatDoesNotFit) {
    struct Case {
        std::string value;
        std::optional<std::int32_t> expected;
    };
    for (const auto& c : std::vector<Case>{
             {"100", 100},
             {"-7", -7},
             {"100.5", 101},
             {"-2.5", -3},
             {"-2.4", -2},
             {"2147483647", INT32_MAX},
             {"2147483648", INT32_MIN},
             {"-2147483649", INT32_MIN},
             {"2147483646.6", INT32_MAX},
             {"1e300", INT32_MIN},
             {"18446744073709551615", INT32_MIN},
             {"\"10\"", std::nullopt},
             {"null", std::nullopt},
             {"true", std::nullopt},
         }) {
        EXPECT_EQ(read_model_coordinate(parse(c.value)), c.expected) << c.value;
    }
}

TEST(ActionFromDecision, ScalesImageCoordinatesOntoTheScreen) {
    using desktop::MouseButton;
    struct Case {
        std::string action;
        std::uint32_t iw, ih, sw, sh;
        ScreenOrigin origin;
        desktop::Action expected;
    };
    for (const auto& c : std::vector<Case>{
             {R"({"kind":"mouse_click","x":640,"y":400})",
              1280,
              800,
              2880,
              1800,
              {},
              desktop::MouseClick{1440, 900, 1, MouseButton::Left}},
             {R"({"kind":"mouse_move","x":640,"y":400.5})", 1280, 800, 2560, 1600, {}, desktop::MouseMove{1280, 802}},
             {R"({"kind":"mouse_move","x":100.5,"y":-2.5})", 1280, 720, 1280, 720, {}, desktop::MouseMove{101, -3}},
             {R"({"kind":"mouse_move","x":5,"y":7})", 0, 0, 2560, 1600, {}, desktop::MouseMove{5, 7}},
             {R"({"kind":"mouse_move","x":1,"y":1})", 1280, 800, 2560, 1600, {}, desktop::MouseMove{2, 2}},
             // 333 * 1800 / 1280 = 468.28, 1 * 1800 / 1280 = 1.40625
             {R"({"kind":"mouse_move","x":333,"y":1})", 1280, 1280, 1800, 1800, {}, desktop::MouseMove{468, 1}},
             {R"({"kind":"mouse_click","x":10,"y":20,"button":"RIGHT","clicks":2})",
              1280,
              800,
              1280,
              800,
              {1920, 0},
              desktop::MouseClick{1930, 20, 2, MouseButton::Right}},
             {R"({"kind":"mouse_move","x":640,"y":400})",
              1280,
              800,
              2560,
              1600,
              {-2560, 100},
              desktop::MouseMove{-1280, 900}},
             // A scroll's point moves like a click's; its notches are no coordinates and stay as sent.
             {R"({"kind":"mouse_scroll","x":640.5,"y":400,"dy":-3,"dx":2})",
              1280,
              800,
              2880,
              1800,
              {1920, 0},
              desktop::MouseScroll{3362, 900, -3, 2}},
             {R"({"kind":"type_text","text":"你好","x":1})", 1280, 800, 2560, 1600, {}, desktop::TypeText{"你好"}},
             {R"({"kind":"key_press","key":"Enter","modifiers":["CMD","shift","command"]})",
              1,
              1,
              2,
              2,
              {},
              desktop::KeyPress{"enter", {"meta", "shift"}}},
             {R"({"kind":"open_url","url":" HTTPS://Example.com/A "})",
              1,
              1,
              1,
              1,
              {},
              desktop::OpenUrl{"HTTPS://Example.com/A"}},
             {R"({"kind":"wait","seconds":2.9})", 1, 1, 1, 1, {}, desktop::Wait{2000}},
             {R"({"kind":"wait"})", 1, 1, 1, 1, {}, desktop::Wait{1000}},
             {R"({"kind":"wait","seconds":99})", 1, 1, 1, 1, {}, desktop::Wait{3000}},
             {R"({"kind":"open_app","app":"  终端 "})", 1, 1, 1, 1, {}, desktop::OpenApp{"终端"}},
         }) {
        auto action = action_from_decision(parse(c.action), c.iw, c.ih, c.sw, c.sh, c.origin);
        ASSERT_TRUE(action) << c.action << ": " << action.error();
        EXPECT_EQ(*action, c.expected) << c.action;
    }
}

TEST(ActionFromDecision, RefusesWithTheParsersSentences) {
    struct Case {
        std::string action;
        std::string error;
    };
    for (const auto& c : std::vector<Case>{
             {"null", "无法执行该操作（）"},
             {R"({"kind":"screenshot"})", "无法执行该操作（screenshot）"},
             {R"({"kind":"check_connection"})", "无法执行该操作（check_connection）"},
             {R"({"kind":" "})", "无法执行该操作（）"},
             {R"({"kind":"WAIT"})", "无法执行该操作（WAIT）"},
             {R"({"kind":"computer_use"})", "无法执行该操作（computer_use）"},
             {R"({"kind":5,"x":1,"y":1})", "无法执行该操作（）"},
             {R"({"kind":"mouse_click","x":100})", "请提供坐标 y"},
             {R"({"kind":"mouse_click","y":100})", "请提供坐标 x"},
             {R"({"kind":" mouse_click ","x":"3","y":4})", "坐标 x 无效"},
             {R"({"kind":"mouse_click","x":1,"y":1,"button":"back"})", "鼠标按键须为 left、right 或 middle"},
             {R"({"kind":"mouse_click","x":1e12,"y":1})", "坐标 x 超出范围"},
             {R"({"kind":"mouse_move","x":1,"y":-3000000000})", "坐标 y 超出范围"},
             {R"({"kind":"mouse_move","x":60000,"y":1})", "坐标 x 超出范围"},  // 120000 on the screen
             {R"({"kind":"mouse_click","x":1,"y":1,"clicks":3})", "点击次数须为 1 或 2"},
             {R"({"kind":"mouse_scroll","x":1,"y":1})", "请提供滚动的格数"},
             {R"({"kind":"mouse_scroll","x":1,"y":1,"dy":1.5})", "滚动格数须为整数"},
             {R"({"kind":"key_press","key":"f13"})", "不支持该按键"},
             {R"({"kind":"type_text"})", "请提供要输入的文字"},
             {R"({"kind":"open_url","url":"ftp://x"})", "网页地址须以 http:// 或 https:// 开头"},
             {R"({"kind":"open_app","name":5,"app":"微信"})", "请提供要打开的应用名称"},
             {R"({"kind":"open_app","name":"../x"})", "应用名称无效"},
         }) {
        auto action = action_from_decision(parse(c.action), 1280, 800, 2560, 1600);
        ASSERT_FALSE(action) << c.action;
        EXPECT_EQ(action.error(), c.error) << c.action;
    }
}

TEST(ParseGoal, TrimsAndBoundsTheGoal) {
    const std::string missing = "请提供要完成的本机操作说明";
    struct Case {
        std::optional<json::Json> payload;
        std::expected<std::string, std::string> expected;
    };
    const std::string longest(2000, 'a');
    const std::string chinese_longest = [] {
        std::string s;
        for (int i = 0; i < 2000; ++i) s += "字";
        return s;
    }();
    for (const auto& c : std::vector<Case>{
             {std::nullopt, std::unexpected(missing)},
             {json::Json(nullptr), std::unexpected(missing)},
             {json::Json("打开终端"), std::unexpected(missing)},
             {json::Json{{"goal", "   "}}, std::unexpected(missing)},
             {json::Json{{"goal", 5}}, std::unexpected(missing)},
             {json::Json{{"task", "x"}}, std::unexpected(missing)},
             {json::Json{{"goal", "\u3000 打开终端 \n"}}, std::string("打开终端")},
             {json::Json{{"goal", " " + longest + " "}}, longest},
             {json::Json{{"goal", chinese_longest}}, chinese_longest},
             {json::Json{{"goal", longest + "b"}}, std::unexpected(std::string("本机操作说明过长"))},
             {json::Json{{"goal", chinese_longest + "字"}}, std::unexpected(std::string("本机操作说明过长"))},
         }) {
        EXPECT_EQ(parse_goal(c.payload), c.expected) << (c.payload ? c.payload->dump().substr(0, 40) : "absent");
    }
}

TEST(PauseAfter, DependsOnWhatWasDone) {
    using std::chrono::milliseconds;
    EXPECT_EQ(pause_after(desktop::OpenApp{"x"}), milliseconds(1200));
    EXPECT_EQ(pause_after(desktop::Wait{2000}), milliseconds(2000));
    EXPECT_EQ(pause_after(desktop::Wait{0}), milliseconds(1));
    EXPECT_EQ(pause_after(desktop::MouseMove{1, 1}), milliseconds(400));
    EXPECT_EQ(pause_after(desktop::TypeText{""}), milliseconds(400));
}
