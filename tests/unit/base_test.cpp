#include <gtest/gtest.h>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"

using namespace velto;

TEST(Error, KickedIsRecognisedThroughAddedContext) {
    Error kicked = Error::kicked("登录已失效").context("发送心跳失败").context("同步未完成");
    EXPECT_TRUE(is_kicked(kicked));
    EXPECT_EQ(kicked.outermost(), "同步未完成");
    EXPECT_EQ(kicked.chain(), "同步未完成: 发送心跳失败: 登录已失效");
    EXPECT_FALSE(is_kicked(Error("登录已失效").context("x")));
}

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    struct Case {
        std::string in, out;
    };
    for (const auto& [in, out] :
         std::vector<Case>{{"  a b  ", "a b"},
                           {"\u3000\u00a0x\u2003\u205f", "x"},
                           {"\t\n\r\v\f y \u0085", "y"},
                           {"\u200bz\u200b", "\u200bz\u200b"},  // zero-width space is not White_Space
                           {"", ""},
                           {" \u3000 ", ""}}) {
        EXPECT_EQ(text::trimmed(in), out) << in;
    }
    EXPECT_TRUE(text::is_blank("\u2028\u2029 "));
    EXPECT_FALSE(text::is_blank("\u200b"));
}

TEST(Text, CountsAndCutsCodePoints) {
    EXPECT_EQ(text::char_count("你好a😀"), 4u);
    EXPECT_EQ(text::first_chars("你好a😀", 2), "你好");
    EXPECT_EQ(text::ascii_lower("ÄBC"), "Äbc");
    EXPECT_EQ(text::unicode_lower("ÄBC"), "äbc");
    EXPECT_EQ(text::unicode_lower("GIMP İ"), "gimp i\u0307");
    EXPECT_EQ(text::unicode_lower("Σ ΟΔΟΣ ΣΑ"), "σ οδος σα");
    EXPECT_TRUE(text::is_control(U'\u0085'));
    EXPECT_FALSE(text::is_control(U'\u00a0'));
    EXPECT_EQ(text::to_valid_utf8("a\xff"
                                  "b"),
              "a\uFFFDb");
    EXPECT_EQ(text::to_valid_utf8("\xe4\xbd"), "\uFFFD");                  // a cut-off sequence counts once
    EXPECT_EQ(text::to_valid_utf8("\xed\xa0\x80"), "\uFFFD\uFFFD\uFFFD");  // a surrogate: three bad bytes
    EXPECT_EQ(text::char_count("\xf0\x9f\x98"), 1u);
}

TEST(Json, RejectsDuplicateKeysAtAnyDepth) {
    EXPECT_FALSE(json::parse_strict(R"({"a":1,"a":2})"));
    EXPECT_FALSE(json::parse_strict(R"({"x":[{"b":1,"b":1}]})"));
    EXPECT_FALSE(json::parse_strict(""));
    EXPECT_FALSE(json::parse_strict("{} x"));
    auto ok = json::parse_strict(R"({"a":{"a":1},"b":[{"a":2},{"a":3}]})");
    ASSERT_TRUE(ok);
    EXPECT_EQ((*ok)["b"][1]["a"], 3);
}

TEST(Json, KeepsTheThreeNumberForms) {
    auto doc = json::parse_strict(R"({"u":5,"n":-5,"f":5.0})");
    ASSERT_TRUE(doc);
    EXPECT_TRUE((*doc)["u"].is_number_unsigned());
    EXPECT_TRUE((*doc)["n"].is_number_integer() && !(*doc)["n"].is_number_unsigned());
    EXPECT_TRUE((*doc)["f"].is_number_float());
}

TEST(Json, FieldReadersFailOnWrongTypeOrMissingKey) {
    auto doc = *json::parse_strict(R"({"s":"x","b":true,"n":1})");
    EXPECT_EQ(*json::required_string(doc, "s"), "x");
    EXPECT_FALSE(json::required_string(doc, "n"));
    EXPECT_FALSE(json::required_string(doc, "missing"));
    EXPECT_FALSE(json::optional_string(doc, "missing")->has_value());
    EXPECT_FALSE(json::optional_bool(doc, "s"));
    EXPECT_TRUE(*json::required_bool(doc, "b"));
}

TEST(Uuid, AcceptsTheFourFormsAndNothingElse) {
    for (const char* good : {"0123456789abcdef0123456789ABCDEF", "01234567-89ab-cdef-0123-456789abcdef",
                             "{01234567-89AB-cdef-0123-456789abcdef}", "URN:uuid:01234567-89ab-cdef-0123-456789abcdef"})
        EXPECT_TRUE(uuid::is_uuid_text(good)) << good;
    for (const char* bad : {"", "0123456789abcdef0123456789abcdeg", " 01234567-89ab-cdef-0123-456789abcdef",
                            "01234567-89ab-cdef-0123-456789abcdef0", "{01234567-89ab-cdef-0123-456789abcdef",
                            "0123456789ab-cdef-0123-456789abcdef-", "urn:uuid:0123456789abcdef0123456789abcdef"})
        EXPECT_FALSE(uuid::is_uuid_text(bad)) << bad;
    std::string fresh = uuid::new_v4();
    EXPECT_TRUE(uuid::is_uuid_text(fresh));
    EXPECT_EQ(fresh[14], '4');
}
