#pragma once
// Texts that make the X11 backend lend keycodes again and again, and the count of characters that
// arrived other than typed; shared by the typing tests and the typing bench.

#include <cstddef>
#include <string>

namespace velto::testing {

// 100 distinct CJK characters, a different hundred for each `index`.
std::string distinct_cjk_100(std::size_t index);
// 1,000 characters of Latin, CJK, a full-width comma and Latin-1 letters, coming back to characters
// typed long before.
std::string mixed_1000();
// Characters that arrived other than typed: positions that differ, and those missing or extra.
std::size_t wrong_characters(const std::string& typed, const std::string& expected);

}  // namespace velto::testing
