#include "hub/cookie.hpp"

#include "base/product.hpp"
#include "base/text.hpp"

namespace velto::hub {

namespace {

bool is_visible_ascii(std::string_view value) {
    for (unsigned char c : value)
        if (!(c == '\t' || (c >= 0x20 && c < 0x7f))) return false;
    return true;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> read_session_cookie(const std::vector<std::string>& set_cookie_values) {
    for (const auto& header : set_cookie_values) {
        if (!is_visible_ascii(header)) continue;
        std::string_view pair = header;
        pair = text::trim(pair.substr(0, pair.find(';')));
        auto eq = pair.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = pair.substr(0, eq);
        std::string_view value = pair.substr(eq + 1);
        // Exact length first: a name with blanks around it is another name.
        if (name.size() != product::session_cookie_name.size() ||
            text::ascii_lower(name) != product::session_cookie_name)
            continue;
        if (value.empty()) continue;
        return percent_decode_min(value);
    }
    return std::nullopt;
}

std::optional<std::string> read_session_cookie(const http::Response& response) {
    return read_session_cookie(response.header_values("Set-Cookie"));
}

std::string percent_decode_min(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]);
            int lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    return text::to_valid_utf8(bytes);
}

}  // namespace velto::hub
