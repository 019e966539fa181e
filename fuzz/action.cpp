// Desktop actions: the first line is the operation kind, the rest its payload (absent when it is not
// JSON). Every input is refused with a sentence or gives an action within its documented bounds.

#include "desktop/action.hpp"

#include <optional>

#include "action_check.hpp"
#include "base/json.hpp"
#include "fuzz_util.hpp"

using namespace velto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [kind, body] = fuzz::split_line(fuzz::as_text(data, size));
    std::optional<json::Json> payload;
    if (auto parsed = json::parse_strict(body)) payload = std::move(*parsed);

    auto action = desktop::parse_action(kind, payload);
    if (action)
        fuzz::check_action(*action);
    else
        fuzz::check(!action.error().empty(), "a refusal without a sentence");

    fuzz::check(desktop::wait_duration_ms(payload) <= 3000, "wait duration beyond 3 s");
    (void)desktop::app_name_field(payload);
    (void)desktop::parse_xy(payload);
    if (payload && payload->is_object()) {
        (void)desktop::int_field(*payload, "x");
        if (auto clicks = desktop::parse_clicks(*payload)) fuzz::check(*clicks == 1 || *clicks == 2, "clicks");
    }
    (void)desktop::is_supported_key(kind);
    (void)desktop::canonical_modifier(kind);
    return 0;
}
