#pragma once
// Small helpers shared by the harnesses: splitting the input and failing loudly on a broken property.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace velto::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The text up to the first line feed and the rest after it (the rest is empty without one).
inline std::pair<std::string_view, std::string_view> split_line(std::string_view text) {
    auto lf = text.find('\n');
    if (lf == std::string_view::npos) return {text, {}};
    return {text.substr(0, lf), text.substr(lf + 1)};
}

// A broken invariant: abort so that libFuzzer records the input as a crash.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}

inline void check(bool ok, const char* what) {
    if (!ok) broken(what);
}

}  // namespace velto::fuzz
