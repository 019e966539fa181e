#pragma once
// What the loop remembers between steps and the request body it sends to the model endpoint.

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "agent/model_image.hpp"
#include "base/json.hpp"

namespace velto::computer_use {

struct HistoryItem {
    std::uint32_t step = 0;
    std::optional<json::Json> action;  // the model's action object as sent
    std::string result;                // the executor's message or the error text
};

inline constexpr std::size_t history_limit = 10;

// The loop's memory of carried-out (or attempted) steps.
class StepMemory {
public:
    // A failed conversion or execution: remembered, nothing dropped.
    void record_failure(std::uint32_t step, json::Json action, std::string error);
    // A carried-out step: remembered, and the oldest item dropped when there are too many.
    void record_success(std::uint32_t step, json::Json action, std::string message);

    const std::deque<HistoryItem>& history() const { return history_; }
    const std::optional<json::Json>& last_action() const { return last_action_; }
    const std::optional<std::string>& last_result() const { return last_result_; }

private:
    void record(std::uint32_t step, json::Json action, std::string result);

    std::deque<HistoryItem> history_;
    std::optional<json::Json> last_action_;
    std::optional<std::string> last_result_;
};

json::Json history_item_json(const HistoryItem& item);

// The body of one step request.
json::Json step_body(const PreparedScreenshot& screenshot, std::uint32_t step, const StepMemory& memory);

}  // namespace velto::computer_use
