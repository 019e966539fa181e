#pragma once
// The model's answer read into a decision, the sentence shown when it gives up, and its action
// object turned into a desktop action on the captured screen.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/json.hpp"
#include "desktop/action.hpp"

namespace velto::computer_use {

struct StepDecision {
    enum class Kind { Continue, Done, Failed };
    Kind kind = Kind::Continue;
    std::string message;               // never empty
    std::optional<std::string> code;   // the model's reason, as sent
    std::optional<json::Json> action;  // present exactly for Continue (null included)
};

// Takes the answer by value so that its action can be moved out rather than copied.
Sentence<StepDecision> parse_decision(json::Json response);

std::string fail_message_for(const std::optional<std::string>& code, std::string_view message);

// A coordinate as the model wrote it: 32-bit integers as they are, anything else rounded half away
// from zero, and what does not fit becomes the smallest 32-bit value (refused later as out of range).
std::optional<std::int32_t> read_model_coordinate(const json::Json& value);

// Image coordinate to screen coordinate: rounded half away from zero, saturated to 32 bits.
std::int32_t scale_coordinate(std::int32_t value, std::uint32_t screen_side, std::uint32_t image_side);

// Where the captured display sits in the pointer's coordinate space.
struct ScreenOrigin {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The model's action object as a validated action; its coordinates refer to the image it was shown.
Sentence<desktop::Action> action_from_decision(const json::Json& action, std::uint32_t image_width,
                                               std::uint32_t image_height, std::uint32_t screen_width,
                                               std::uint32_t screen_height);
// The same, with the result moved onto a display whose top-left corner is at the origin.
Sentence<desktop::Action> action_from_decision(const json::Json& action, std::uint32_t image_width,
                                               std::uint32_t image_height, std::uint32_t screen_width,
                                               std::uint32_t screen_height, ScreenOrigin origin);

}  // namespace velto::computer_use
