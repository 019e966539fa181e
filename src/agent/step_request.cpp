#include "agent/step_request.hpp"

namespace velto::computer_use {

void StepMemory::record(std::uint32_t step, json::Json action, std::string result) {
    last_action_ = action;
    last_result_ = result;
    history_.push_back(HistoryItem{step, std::move(action), std::move(result)});
}

void StepMemory::record_failure(std::uint32_t step, json::Json action, std::string error) {
    record(step, std::move(action), std::move(error));
}

void StepMemory::record_success(std::uint32_t step, json::Json action, std::string message) {
    record(step, std::move(action), std::move(message));
    // Failures never trim and a success trims one item: a run of failures may leave a few more
    // items for a while, which the model then sees as context for what went wrong.
    if (history_.size() > history_limit) history_.pop_front();
}

json::Json history_item_json(const HistoryItem& item) {
    json::Json out = json::Json::object();
    out["step"] = item.step;
    if (item.action) out["action"] = *item.action;
    out["result"] = item.result;
    return out;
}

json::Json step_body(const PreparedScreenshot& screenshot, std::uint32_t step, const StepMemory& memory) {
    json::Json history = json::Json::array();
    for (const auto& item : memory.history()) history.push_back(history_item_json(item));
    json::Json body = json::Json::object();
    body["screenshot_base64"] = screenshot.image_base64;
    body["media_type"] = screenshot.media_type;
    body["step"] = step;
    body["image_width"] = screenshot.image_width;
    body["image_height"] = screenshot.image_height;
    body["screen_width"] = screenshot.screen_width;
    body["screen_height"] = screenshot.screen_height;
    body["last_action"] = memory.last_action() ? *memory.last_action() : json::Json(nullptr);
    body["last_result"] = memory.last_result() ? json::Json(*memory.last_result()) : json::Json(nullptr);
    body["history"] = std::move(history);
    return body;
}

}  // namespace velto::computer_use
