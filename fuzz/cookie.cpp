// The session cookie reader over Set-Cookie values (one per line) and the percent decoder on the
// whole input: both always give valid UTF-8, and text without "%" that is valid UTF-8 is kept as is.

#include "hub/cookie.hpp"

#include <string>
#include <vector>

#include "base/text.hpp"
#include "fuzz_util.hpp"

using namespace velto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input = fuzz::as_text(data, size);

    std::vector<std::string> values;
    for (std::string_view rest = input;;) {
        auto [line, next] = fuzz::split_line(rest);
        values.emplace_back(line);
        if (line.size() == rest.size()) break;
        rest = next;
    }
    if (auto cookie = hub::read_session_cookie(values)) {
        fuzz::check(!cookie->empty(), "an empty session cookie was accepted");
        std::string without_nul = *cookie;
        std::erase(without_nul, '\0');
        fuzz::check(text::is_valid_utf8(without_nul), "the session cookie is not valid UTF-8");
    }

    std::string decoded = hub::percent_decode_min(input);
    // "%00" is kept as a NUL, which is UTF-8 but which the glib check refuses: test the rest.
    std::string without_nul = decoded;
    std::erase(without_nul, '\0');
    fuzz::check(text::is_valid_utf8(without_nul), "percent decoding gave invalid UTF-8");
    // Each input byte yields at most one byte, and an invalid byte at most one 3-byte U+FFFD.
    fuzz::check(decoded.size() <= 3 * input.size(), "percent decoding grew beyond bounds");
    if (input.find('%') == std::string_view::npos && text::is_valid_utf8(input))
        fuzz::check(decoded == input, "text without escapes changed");
    return 0;
}
