#pragma once
// The Hub's address, read once at start-up and passed around as a value: the text as configured
// (shown in the tooltip, stored beside a sign-in) and what every room needs of it, already worked out.

#include <optional>
#include <string>
#include <string_view>

#include "base/url.hpp"

namespace velto {

class HubUrl {
public:
    // From the configured text; any text gives a value (the configuration checked it when it was read).
    HubUrl(std::string_view text);  // NOLINT: implicit, so a configured text stands where a HubUrl is asked
    HubUrl(const std::string& text) : HubUrl(std::string_view(text)) {}  // NOLINT
    HubUrl(const char* text) : HubUrl(std::string_view(text)) {}         // NOLINT

    // As configured.
    const std::string& text() const { return text_; }
    // Trimmed: the origin a cookie is made for.
    const std::string& trimmed() const { return trimmed_; }
    // Trimmed, without trailing "/": where Hub paths are appended.
    const std::string& base() const { return base_; }
    bool is_https() const { return https_; }
    // Scheme, host and port, when the text is an http(s) address.
    const std::optional<url::ParsedUrl>& parsed() const { return parsed_; }
    const std::string& scheme() const { return scheme_; }

    // The base followed by the path ("/" alone gives the base).
    std::string join(std::string_view path) const;

    bool operator==(const HubUrl& other) const { return text_ == other.text_; }

private:
    std::string text_;
    std::string trimmed_;
    std::string base_;
    std::string scheme_;
    std::optional<url::ParsedUrl> parsed_;
    bool https_ = false;
};

}  // namespace velto
