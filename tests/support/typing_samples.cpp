#include "typing_samples.hpp"

#include <algorithm>

#include "base/text.hpp"

namespace velto::testing {

std::string distinct_cjk_100(std::size_t index) {
    std::u32string cjk;
    for (char32_t i = 0; i < 100; ++i) cjk += static_cast<char32_t>(0x4E00 + index * 100 + i);
    return text::encode(cjk);
}

std::string mixed_1000() {
    std::u32string mixed;
    const std::u32string latin = U"The quick brown fox, 1234567890! ";
    for (std::size_t i = 0; mixed.size() < 1000; ++i) {
        if (i % 3 == 0) mixed += latin.substr(i % latin.size(), 7);
        mixed += static_cast<char32_t>(0x6000 + (i * 37) % 400);
        mixed += i % 5 == 0 ? U"，" : U"";
        mixed += static_cast<char32_t>(0x00C0 + i % 60);
    }
    mixed.resize(1000);
    return text::encode(mixed);
}

std::size_t wrong_characters(const std::string& typed, const std::string& expected) {
    const auto a = text::decode(typed), b = text::decode(expected);
    std::size_t wrong = a.size() > b.size() ? a.size() - b.size() : b.size() - a.size();
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) wrong += a[i] != b[i];
    return wrong;
}

}  // namespace velto::testing
