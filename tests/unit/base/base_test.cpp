#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "base/error.hpp"
#include "base/home.hpp"
#include "base/json.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "test_env.hpp"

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

TEST(Json, RefusesNestingBeyondTheLimitAndKeepsTheLimitItself) {
    auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    const std::string too_deep = "nested deeper than " + std::to_string(json::max_depth) + " levels";
    for (std::size_t depth : {json::max_depth + 1, std::size_t{1'000'000}}) {
        auto refused = json::parse_strict(nested(depth));
        ASSERT_FALSE(refused) << depth;
        EXPECT_NE(refused.error().message().find(too_deep), std::string::npos) << refused.error().message();
    }
    auto objects = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) text += R"({"a":)";
        return text + "1" + std::string(depth, '}');
    };
    EXPECT_TRUE(json::parse_strict(objects(json::max_depth)));
    EXPECT_FALSE(json::parse_strict(objects(json::max_depth + 1)));
    auto at_limit = json::parse_strict(nested(json::max_depth));
    ASSERT_TRUE(at_limit);
    const json::Json* inner = &*at_limit;
    for (std::size_t level = 1; level < json::max_depth; ++level) inner = &(*inner)[0];
    EXPECT_EQ(*inner, json::Json::array());
}

TEST(Json, FieldsReadEachTypeAndNameTheFieldInErrors) {
    auto doc = *json::parse_strict(
        R"({"s":"x","b":false,"u":7,"n":-7,"f":2.5,"o":{"k":1},"a":[1],"z":null,"big":18446744073709551615})");
    auto fields = *json::Fields::of(doc);
    EXPECT_EQ(*fields.required_string("s"), "x");
    EXPECT_EQ(*fields.required_bool("b"), false);
    EXPECT_EQ(*fields.required_number("u"), json::Number(std::uint64_t{7}));
    EXPECT_EQ(*fields.required_number("n"), json::Number(std::int64_t{-7}));
    EXPECT_EQ(*fields.required_number("f"), json::Number(2.5));
    EXPECT_EQ(**fields.optional_unsigned("u"), 7u);
    EXPECT_EQ(**fields.optional_integer("n"), -7);
    EXPECT_EQ(**fields.required_object("o"), doc["o"]);
    EXPECT_EQ(**fields.optional_array("a"), doc["a"]);
    for (const char* absent : {"z", "none"}) {
        EXPECT_FALSE(fields.optional_string(absent)->has_value()) << absent;
        EXPECT_FALSE(fields.optional_number(absent)->has_value()) << absent;
        EXPECT_EQ(*fields.optional_object(absent), nullptr) << absent;
        EXPECT_EQ(fields.required_string(absent).error().message(), "field \"" + std::string(absent) + "\": missing");
    }
    struct Refusal {
        Result<bool> read;
        std::string message;
    };
    auto ok = [](const auto& r) { return r ? Result<bool>(true) : Result<bool>(fail(r.error())); };
    for (const auto& [read, message] : std::vector<Refusal>{
             {ok(fields.required_string("u")), R"(field "u": expected a string)"},
             {ok(fields.optional_bool("s")), R"(field "s": expected a boolean)"},
             {ok(fields.optional_number("s")), R"(field "s": expected a number)"},
             {ok(fields.optional_unsigned("n")), R"(field "n": expected a whole number >= 0)"},
             {ok(fields.optional_unsigned("f")), R"(field "f": expected a whole number >= 0)"},
             {ok(fields.optional_integer("big")), R"(field "big": expected an integer)"},
             {ok(fields.optional_object("a")), R"(field "a": expected an object)"},
             {ok(fields.required_array("o")), R"(field "o": expected an array)"},
         }) {
        ASSERT_FALSE(read) << message;
        EXPECT_EQ(read.error().message(), message);
    }
    // Where null is a value, it is a wrong type; lenient reads skip wrong types.
    json::Fields strict_nulls(doc, json::NullField::wrong_type);
    EXPECT_FALSE(strict_nulls.optional_string("z"));
    EXPECT_EQ(fields.string_if("u"), nullptr);
    EXPECT_EQ(*fields.string_if("s"), "x");
    EXPECT_EQ(fields.bool_if("b"), false);
    EXPECT_EQ(fields.bool_if("s"), std::nullopt);
    // A value that is not an object: of() refuses it, a plain view reads it as having no fields.
    EXPECT_EQ(json::Fields::of(doc["a"]).error().message(), "expected a JSON object");
    EXPECT_FALSE(json::Fields(doc["a"]).is_object());
    EXPECT_FALSE(json::Fields(doc["a"]).required_bool("b"));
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

TEST(Home, IsHomeWhenSetElseThePasswordDatabase) {
    {
        velto::testing::ScopedEnv home("HOME", "/somewhere/else");
        EXPECT_EQ(home_folder(), std::filesystem::path("/somewhere/else"));
    }
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    for (std::optional<std::string> unset : {std::optional<std::string>(""), std::optional<std::string>()}) {
        velto::testing::ScopedEnv home("HOME", unset);
        EXPECT_EQ(home_folder(), std::filesystem::path(entry->pw_dir));
    }
}
