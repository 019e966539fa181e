// Reading the session cookie from Set-Cookie values, the minimal percent-decoding and the
// status texts of failed requests.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "hub/cookie.hpp"
#include "hub/http.hpp"

namespace velto::hub {
namespace {

struct CookieCase {
    const char* name;
    std::vector<std::string> headers;
    std::optional<std::string> expected;
};

class ReadSessionCookie : public ::testing::TestWithParam<CookieCase> {};

TEST_P(ReadSessionCookie, PicksTheFirstUsableValue) {
    EXPECT_EQ(read_session_cookie(GetParam().headers), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSessionCookie,
    ::testing::Values(
        CookieCase{"plain", {"velto_session=abc; Path=/; HttpOnly"}, "abc"},
        CookieCase{"upper_case_name", {"VELTO_SESSION=abc"}, "abc"},
        CookieCase{"mixed_case_name", {"Velto_Session=abc;Path=/"}, "abc"},
        CookieCase{"blank_before_equals", {"velto_session =abc"}, std::nullopt},
        CookieCase{"blank_after_equals_kept", {"velto_session= abc"}, " abc"},
        CookieCase{"empty_value_then_later_match", {"velto_session=; Max-Age=0", "velto_session=second"}, "second"},
        CookieCase{"other_cookie_first", {"theme=dark", "velto_session=v"}, "v"},
        CookieCase{"longer_name", {"velto_session2=v"}, std::nullopt},
        CookieCase{"no_equals", {"velto_session", "velto_session=ok"}, "ok"},
        CookieCase{"surrounding_blanks_trimmed", {"  velto_session=v  ; Path=/"}, "v"},
        CookieCase{"tab_allowed", {"\tvelto_session=t\t"}, "t"},
        CookieCase{"non_ascii_header_skipped", {"velto_session=\xe4\xbd\xa0", "velto_session=b"}, "b"},
        CookieCase{"control_character_skipped", {std::string("velto_session=a\x01", 16), "velto_session=c"}, "c"},
        CookieCase{"value_percent_decoded", {"velto_session=a%2Fb%3D"}, "a/b="},
        CookieCase{"first_match_wins", {"velto_session=one", "velto_session=two"}, "one"},
        CookieCase{"none", {}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct DecodeCase {
    const char* name;
    std::string input;
    std::string expected;
};

class PercentDecodeMin : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PercentDecodeMin, Decodes) {
    EXPECT_EQ(percent_decode_min(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PercentDecodeMin,
    ::testing::Values(DecodeCase{"ascii", "%41", "A"}, DecodeCase{"utf8_lower_hex", "%e4%bd%a0", "你"},
                      DecodeCase{"utf8_upper_hex", "%E4%BD%A0x", "你x"}, DecodeCase{"truncated_at_end", "ab%4", "ab%4"},
                      DecodeCase{"lone_percent", "%", "%"}, DecodeCase{"not_hex", "%zz", "%zz"},
                      DecodeCase{"half_hex", "%4z1", "%4z1"}, DecodeCase{"plus_kept", "a+b", "a+b"},
                      DecodeCase{"percent_of_percent", "%2541", "%41"},
                      DecodeCase{"invalid_utf8_replaced", "%ff", "\xef\xbf\xbd"},
                      DecodeCase{"truncated_sequence_is_one_replacement", "%e4%bdx", "\xef\xbf\xbdx"},
                      DecodeCase{"surrogate_bytes_each_replaced", "%ed%a0%80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
                      DecodeCase{"empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StatusWithReason, UsesTheStandardPhraseNotTheServers) {
    EXPECT_EQ(http::status_with_reason(500), "500 Internal Server Error");
    EXPECT_EQ(http::status_with_reason(503), "503 Service Unavailable");
    EXPECT_EQ(http::status_with_reason(418), "418 I'm a teapot");
    EXPECT_EQ(http::status_with_reason(599), "599");
}

}  // namespace
}  // namespace velto::hub
