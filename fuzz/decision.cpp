// The model's step answer. The first 8 bytes give the image and screen sizes (four 16-bit little-endian
// numbers), the rest is the answer. A decision always carries a message and, exactly when it goes on,
// an action; an action turned into a desktop action keeps the action bounds.

#include "agent/decision.hpp"

#include <array>
#include <optional>

#include "action_check.hpp"
#include "base/json.hpp"
#include "fuzz_util.hpp"

using namespace velto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 8) return 0;
    std::array<std::uint32_t, 4> sides{};
    for (std::size_t i = 0; i < sides.size(); ++i) sides[i] = data[2 * i] | (data[2 * i + 1] << 8);
    auto answer = json::parse_strict(fuzz::as_text(data + 8, size - 8));
    if (!answer) return 0;

    auto decision = computer_use::parse_decision(std::move(*answer));
    if (!decision) {
        fuzz::check(!decision.error().empty(), "a refusal without a sentence");
        return 0;
    }
    using Kind = computer_use::StepDecision::Kind;
    fuzz::check(!decision->message.empty(), "a decision without a message");
    fuzz::check(decision->action.has_value() == (decision->kind == Kind::Continue), "action present iff continue");
    (void)computer_use::fail_message_for(decision->code, decision->message);
    if (!decision->action) return 0;

    const json::Json& action = *decision->action;
    auto desktop_action = computer_use::action_from_decision(action, sides[0], sides[1], sides[2], sides[3]);
    if (desktop_action) fuzz::check_action(*desktop_action);
    auto moved = computer_use::action_from_decision(action, sides[0], sides[1], sides[2], sides[3],
                                                    {static_cast<std::int32_t>(sides[0]) - 40000, -1});
    if (moved) fuzz::check_action(*moved);
    if (action.is_object())
        for (const char* key : {"x", "y"})
            if (auto it = action.find(key); it != action.end()) (void)computer_use::read_model_coordinate(*it);
    return 0;
}
