#include "agent/decision.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

#include "base/text.hpp"

namespace velto::computer_use {

namespace {

using Kind = StepDecision::Kind;

constexpr std::string_view default_failed_message = "没能完成本机操作";

constexpr auto i32_min = std::numeric_limits<std::int32_t>::min();
constexpr auto i32_max = std::numeric_limits<std::int32_t>::max();

std::optional<std::string> non_blank_trimmed(const std::string* value) {
    if (value == nullptr || text::is_blank(*value)) return std::nullopt;
    return text::trimmed(*value);
}

std::optional<std::string> code_of(const json::Fields& response) {
    if (const auto* code = response.string_if("code")) return *code;
    return std::nullopt;
}

std::optional<Kind> kind_for_status(std::string_view status) {
    if (status.empty() || status == "action" || status == "continue") return Kind::Continue;
    if (status == "done" || status == "success" || status == "complete" || status == "completed") return Kind::Done;
    if (status == "fail" || status == "failed" || status == "error") return Kind::Failed;
    return std::nullopt;
}

std::string_view default_message(Kind kind) {
    switch (kind) {
        case Kind::Continue:
            return "继续执行";
        case Kind::Done:
            return "已完成本机操作";
        case Kind::Failed:
            break;
    }
    return default_failed_message;
}

std::int32_t round_saturating(double value) {
    double rounded = std::round(value);  // halves away from zero
    if (std::isnan(rounded)) return i32_min;
    if (rounded <= static_cast<double>(i32_min)) return i32_min;
    if (rounded >= static_cast<double>(i32_max)) return i32_max;
    return static_cast<std::int32_t>(rounded);
}

std::int32_t add_saturating(std::int32_t a, std::int32_t b) {
    std::int64_t sum = static_cast<std::int64_t>(a) + b;
    if (sum < i32_min) return i32_min;
    if (sum > i32_max) return i32_max;
    return static_cast<std::int32_t>(sum);
}

bool takes_coordinates(std::string_view kind) {
    return kind == "open_url" || kind == "type_text" || kind == "key_press" || kind == "mouse_move" ||
           kind == "mouse_click" || kind == "mouse_scroll";
}

}  // namespace

// The answer is read leniently: a field of the wrong type counts as not given.
Sentence<StepDecision> parse_decision(json::Json response) {
    const json::Fields fields(response);
    if (fields.bool_if("ok") == false) {
        auto message = non_blank_trimmed(fields.string_if("message"));
        return StepDecision{Kind::Failed, message.value_or(std::string(default_failed_message)), code_of(fields),
                            std::nullopt};
    }

    const std::string* status_text = fields.string_if("status");
    std::string status = text::ascii_lower(text::trim(status_text != nullptr ? *status_text : std::string()));
    auto kind = kind_for_status(status);
    if (!kind) return refuse(fmt::format("无法识别的步骤状态（{}）", status));

    auto message = non_blank_trimmed(fields.string_if("message"));
    StepDecision decision{*kind, message.value_or(std::string(default_message(*kind))), code_of(fields), std::nullopt};
    if (*kind == Kind::Continue) {
        // The action may be null, which the loop reports as a step it cannot carry out.
        const json::Json* action = fields.find("action");
        if (action == nullptr) return refuse("模型没有给出下一步动作");
        decision.action = std::move(response["action"]);
    }
    return decision;
}

std::string fail_message_for(const std::optional<std::string>& code, std::string_view message) {
    auto trimmed = text::trim(message);
    if (!trimmed.empty()) return std::string(trimmed);
    if (code && *code == "no_vision")
        return fmt::format("{}，无法完成本机操作。请在管理后台换成支持视觉的模型后再试。", "当前平台大模型不支持看图");
    return std::string(default_failed_message);
}

std::optional<std::int32_t> read_model_coordinate(const json::Json& value) {
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        return v <= static_cast<std::uint64_t>(i32_max) ? static_cast<std::int32_t>(v) : i32_min;
    }
    if (value.is_number_integer()) {
        auto v = value.get<std::int64_t>();
        return v >= i32_min && v <= i32_max ? static_cast<std::int32_t>(v) : i32_min;
    }
    if (value.is_number_float()) {
        double rounded = std::round(value.get<double>());
        if (!std::isfinite(rounded) || rounded < i32_min || rounded > i32_max) return i32_min;
        return static_cast<std::int32_t>(rounded);
    }
    return std::nullopt;
}

std::int32_t scale_coordinate(std::int32_t value, std::uint32_t screen_side, std::uint32_t image_side) {
    return round_saturating(static_cast<double>(value) * screen_side / image_side);
}

Sentence<desktop::Action> action_from_decision(const json::Json& action, std::uint32_t image_width,
                                               std::uint32_t image_height, std::uint32_t screen_width,
                                               std::uint32_t screen_height) {
    return action_from_decision(action, image_width, image_height, screen_width, screen_height, ScreenOrigin{});
}

Sentence<desktop::Action> action_from_decision(const json::Json& action, std::uint32_t image_width,
                                               std::uint32_t image_height, std::uint32_t screen_width,
                                               std::uint32_t screen_height, ScreenOrigin origin) {
    const std::string* kind_text = json::Fields(action).string_if("kind");
    const std::string kind = kind_text != nullptr ? text::trimmed(*kind_text) : std::string();

    if (kind == "wait" || kind == "open_app") return desktop::parse_action(kind, action);
    if (!takes_coordinates(kind)) return refuse(fmt::format("无法执行该操作（{}）", kind));

    json::Json copy = action;
    if (copy.is_object() && copy.contains("x") && copy.contains("y")) {
        auto x = read_model_coordinate(copy["x"]);
        auto y = read_model_coordinate(copy["y"]);
        if (x && y) {
            const bool sized = image_width != 0 && image_height != 0 && screen_width != 0 && screen_height != 0;
            if (sized && (screen_width != image_width || screen_height != image_height)) {
                *x = scale_coordinate(*x, screen_width, image_width);
                *y = scale_coordinate(*y, screen_height, image_height);
            }
            copy["x"] = add_saturating(*x, origin.x);
            copy["y"] = add_saturating(*y, origin.y);
        }
    }
    return desktop::parse_action(kind, copy);
}

}  // namespace velto::computer_use
