#pragma once
// The text rules shared by every module: Unicode White_Space trimming, blank tests,
// lengths in code points, ASCII lower-casing and control-character classes.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace velto::text {

// Unicode White_Space property.
bool is_white_space(char32_t c);
// C0 and C1 controls: U+0000..U+001F and U+007F..U+009F.
bool is_control(char32_t c);

// Decodes UTF-8; invalid sequences become U+FFFD.
std::u32string decode(std::string_view utf8);
void append_utf8(std::string& out, char32_t c);
std::string encode(std::u32string_view text);

bool is_valid_utf8(std::string_view bytes);
// Valid UTF-8 with every invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

std::string_view trim(std::string_view s);
std::string trimmed(std::string_view s);
bool is_blank(std::string_view s);

// Length in Unicode characters.
std::size_t char_count(std::string_view s);
// The first n Unicode characters.
std::string first_chars(std::string_view s, std::size_t n);

std::string ascii_lower(std::string_view s);
// Full Unicode lower-casing.
std::string unicode_lower(std::string_view s);

bool starts_with_ascii_ci(std::string_view s, std::string_view prefix);

}  // namespace velto::text
