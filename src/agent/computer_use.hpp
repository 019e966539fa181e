#pragma once
// A computer-use task: screenshot, model step, action, until the model says done or failed.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/decision.hpp"
#include "agent/model_image.hpp"
#include "agent/step_request.hpp"
#include "agent/task_env.hpp"
#include "base/error.hpp"
#include "base/json.hpp"
#include "desktop/screen.hpp"
#include "hub/hub_client.hpp"

namespace velto::computer_use {

struct LoopEnd {
    enum class Kind { Done, Failed };
    Kind kind = Kind::Failed;
    std::optional<desktop::ScreenshotPng> screenshot;  // the last step's screen, for a done task
    std::string message;
};

inline constexpr std::size_t max_goal_chars = 2000;
inline constexpr std::chrono::seconds task_time_limit{540};
inline constexpr std::uint32_t max_steps = 25;
inline constexpr std::chrono::milliseconds pause_after_action{400};
inline constexpr std::chrono::milliseconds pause_after_open_app{1200};
inline constexpr std::chrono::milliseconds pause_after_failed_request{400};

// A person moved the pointer away from where the task last put it: the task ends.
inline constexpr std::string_view taken_over_message = "检测到本机有人操作，已停止远程任务";
// How far the pointer may be from where the task put it before it counts as moved by a person.
inline constexpr std::int32_t takeover_tolerance_px = 4;

// Whether the pointer now is more than the tolerance away (on either axis) from where it was left.
bool pointer_moved_by_person(desktop::Point left_at, desktop::Point now);

// The trimmed goal, or the sentence that refuses the payload.
Sentence<std::string> parse_goal(const std::optional<json::Json>& payload);

// Runs the task to its end on one desktop session; an error here is not a loop end (for example Kicked,
// or a screen that cannot be read).
Result<LoopEnd> run_task(hub::HubClient& client, std::string_view hand_token, std::string_view operation_id,
                         std::string_view goal, const TaskEnvironment& environment);

// The pause after a carried-out action, before the next screenshot.
std::chrono::milliseconds pause_after(const desktop::Action& action);

// Reports the end to the Hub itself, with the screenshot for a done task; the report is retried as
// every final report is (see final_report.hpp), the upload is not.
Result<void> upload_result(hub::HubClient& client, const Timing& timing, std::string_view hand_token,
                           std::string_view operation_id, const LoopEnd& end);

}  // namespace velto::computer_use
