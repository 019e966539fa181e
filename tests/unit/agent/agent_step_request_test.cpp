#include <gtest/gtest.h>

#include "agent/step_request.hpp"

using namespace velto;
using namespace velto::computer_use;

namespace {

PreparedScreenshot shot() {
    return PreparedScreenshot{"QUJD", "image/jpeg", 1280, 800, 2560, 1600};
}

json::Json click(int x) {
    return json::Json{{"kind", "mouse_click"}, {"x", x}, {"y", 1}};
}

std::vector<std::uint32_t> steps_of(const StepMemory& memory) {
    std::vector<std::uint32_t> steps;
    for (const auto& item : memory.history()) steps.push_back(item.step);
    return steps;
}

}  // namespace

TEST(StepBody, FirstRequestHasNoPastAndEveryKey) {
    StepMemory memory;
    auto body = step_body(shot(), 1, memory);
    EXPECT_EQ(body, json::Json::parse(R"({"screenshot_base64":"QUJD","media_type":"image/jpeg","step":1,
        "image_width":1280,"image_height":800,"screen_width":2560,"screen_height":1600,
        "last_action":null,"last_result":null,"history":[]})"));
}

TEST(StepBody, CarriesTheLastStepAndTheHistory) {
    StepMemory memory;
    memory.record_success(1, click(1), "已点击");
    memory.record_failure(2, json::Json(nullptr), "无法执行该操作（）");
    auto body = step_body(shot(), 3, memory);
    EXPECT_EQ(body["step"], 3);
    EXPECT_EQ(body["last_action"], json::Json(nullptr));
    EXPECT_EQ(body["last_result"], "无法执行该操作（）");
    EXPECT_EQ(body["history"], json::Json::parse(R"([{"step":1,"action":{"kind":"mouse_click","x":1,"y":1},
        "result":"已点击"},{"step":2,"action":null,"result":"无法执行该操作（）"}])"));
    EXPECT_EQ(history_item_json(HistoryItem{4, std::nullopt, "x"}), json::Json::parse(R"({"step":4,"result":"x"})"));
}

TEST(StepMemory, OnlyASuccessTrimsAndByOneItem) {
    struct Case {
        std::string pattern;  // s = success, f = failure, one per step
        std::vector<std::uint32_t> steps;
    };
    for (const auto& c : std::vector<Case>{
             {"sssssssss", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
             {"ssssssssssss", {3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
             {"ssssssssssff", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
             {"ssssssssssffs", {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
             {"ssssssssssffsss", {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
         }) {
        StepMemory memory;
        std::uint32_t step = 0;
        for (char kind : c.pattern) {
            ++step;
            if (kind == 's')
                memory.record_success(step, click(int(step)), "已点击");
            else
                memory.record_failure(step, click(int(step)), "坏了");
        }
        EXPECT_EQ(steps_of(memory), c.steps) << c.pattern;
        EXPECT_EQ(memory.last_action(), click(int(step))) << c.pattern;
        EXPECT_EQ(memory.last_result(), c.pattern.back() == 's' ? "已点击" : "坏了") << c.pattern;
    }
}
