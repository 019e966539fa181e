// enabled.json: any text gives on or off; off exactly for an object whose "enabled" is false.

#include "base/json.hpp"
#include "fuzz_util.hpp"
#include "state/settings.hpp"

using namespace velto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::as_text(data, size);
    bool enabled = settings::enabled_from_text(text);
    auto doc = json::parse_strict(text);
    bool off = doc && doc->is_object() && doc->contains("enabled") && (*doc)["enabled"] == false;
    fuzz::check(enabled == !off, "the switch disagrees with the file");
    return 0;
}
