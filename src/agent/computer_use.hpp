#pragma once
// A computer-use task: screenshot, model step, action, until the model says done or failed.

#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "desktop/native.hpp"
#include "hub/hub_client.hpp"

namespace velto::computer_use {

struct LoopEnd {
    enum class Kind { Done, Failed };
    Kind kind = Kind::Failed;
    std::optional<desktop::ScreenshotPng> screenshot;  // the last step's screen, for a done task
    std::string message;
};

// The trimmed goal, or the sentence that refuses the payload.
Sentence<std::string> parse_goal(const std::optional<json::Json>& payload);

// Runs the task to its end; an error here is not a loop end (for example Kicked).
Result<LoopEnd> run_task(hub::HubClient& client, std::string_view hand_token, std::string_view operation_id,
                         std::string_view goal);

// Reports the end to the Hub itself, with the screenshot for a done task.
Result<void> upload_result(hub::HubClient& client, std::string_view hand_token, std::string_view operation_id,
                           const LoopEnd& end);

}  // namespace velto::computer_use
