#include "base/uuid.hpp"

#include <uuid/uuid.h>

#include "base/text.hpp"

namespace velto::uuid {

namespace {

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool all_hex(std::string_view s) {
    for (char c : s)
        if (!is_hex(c)) return false;
    return true;
}

bool is_hyphenated(std::string_view s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        bool dash_slot = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash_slot ? s[i] != '-' : !is_hex(s[i])) return false;
    }
    return true;
}

}  // namespace

bool is_uuid_text(std::string_view text) {
    if (text.size() == 32) return all_hex(text);
    if (text.size() == 38 && text.front() == '{' && text.back() == '}') return is_hyphenated(text.substr(1, 36));
    constexpr std::string_view urn = "urn:uuid:";
    if (text.size() == urn.size() + 36 && text::starts_with_ascii_ci(text, urn))
        return is_hyphenated(text.substr(urn.size()));
    return is_hyphenated(text);
}

std::string new_v4() {
    uuid_t raw;
    uuid_generate_random(raw);
    char out[37];
    uuid_unparse_lower(raw, out);
    return std::string(out, 36);
}

}  // namespace velto::uuid
