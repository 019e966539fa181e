#pragma once
// A small URL reader of our own: enough to compare origins and read paths, nothing more.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::url {

enum class UrlKind { Http, About, Other };

struct ParsedUrl {
    std::string host;                   // ASCII lower-cased; empty unless Http
    std::string path;                   // Http: up to "?"/"#", "/" when absent; About: "/"; Other: empty
    std::string raw;                    // the trimmed input, case kept
    std::optional<std::uint16_t> port;  // Http: explicit port, else 443/80; absent otherwise
    UrlKind kind = UrlKind::Other;

    bool operator==(const ParsedUrl&) const = default;
};

std::optional<ParsedUrl> parse_url(std::string_view url);

// The scheme as origins compare it: the text before the first "://", lower-cased.
std::string scheme_of(std::string_view raw);

}  // namespace velto::url
