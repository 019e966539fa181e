#pragma once

#include <string>
#include <string_view>

namespace velto::uuid {

// Accepts 32 hex digits, the hyphenated 8-4-4-4-12 form, that form in braces, or after a
// case-insensitive "urn:uuid:" prefix. Nothing may surround the text.
bool is_uuid_text(std::string_view text);

// A random version-4 UUID, hyphenated and lower case.
std::string new_v4();

}  // namespace velto::uuid
