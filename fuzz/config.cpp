// config.toml text: parses into a configuration or fails with a message. An accepted Hub URL is
// already normal, and written back as a TOML string it reads the same.

#include "state/config.hpp"

#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_util.hpp"

using namespace velto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto config = config::parse_text(fuzz::as_text(data, size));
    if (!config) {
        fuzz::check(!config.error().message().empty(), "a failure without a message");
        return 0;
    }
    const std::string& url = config->hub_url;
    auto again = config::normalize_hub_url(url);
    fuzz::check(again && *again == url, "an accepted Hub URL is not normal");
    // A JSON string literal of text without control characters is a TOML basic string.
    auto written = config::parse_text("hub_url = " + nlohmann::json(url).dump() + "\n");
    fuzz::check(written && written->hub_url == url, "the Hub URL does not survive writing");
    (void)config::sanitize_device_name(fuzz::as_text(data, size));
    return 0;
}
