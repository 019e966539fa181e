// The Hub's wire records: exact request bodies and the strict reading of answers.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/product.hpp"
#include "hub/wire.hpp"

namespace velto::hub {
namespace {

TEST(WireBodies, AreCompactWithKeysInWireOrder) {
    EXPECT_EQ(
        register_body(" 1b4e28ba-2fa1-11d2-883f-0016d3cca427", "书房的电脑"),
        std::string(R"({"machine_id":" 1b4e28ba-2fa1-11d2-883f-0016d3cca427","device_name":"书房的电脑","os":")") +
            std::string(platform_name) + R"(","version":")" + std::string(product::client_version) + R"("})");
    EXPECT_EQ(heartbeat_body(false, true),
              R"({"version":")" + std::string(product::client_version) + R"(","online":false,"enabled":true})");
    EXPECT_EQ(status_body("running", std::nullopt, std::nullopt), R"({"status":"running"})");
    EXPECT_EQ(status_body("failed", "", std::nullopt), R"({"status":"failed","message":""})");
    EXPECT_EQ(status_body("done", "已截取屏幕", AttachmentRef{"k/1", "a \"b\".png", "image/png", 42}),
              R"({"status":"done","message":"已截取屏幕","attachment":{"key":"k/1","filename":"a \"b\".png",)"
              R"("content_type":"image/png","size":42}})");
    EXPECT_EQ(presign_body("s.png", "image/png", 18446744073709551615ull),
              R"({"filename":"s.png","content_type":"image/png","size":18446744073709551615})");
}

struct BodyDecodeCase {
    const char* name;
    std::function<bool(std::string_view)> decodes;  // true when the body is accepted
    std::string body;
    bool accepted;
};

bool ok_of(std::string_view b) {
    return decode_ok(b).has_value();
}
bool pull_of(std::string_view b) {
    return decode_pull(b).has_value();
}
bool register_of(std::string_view b) {
    return decode_register(b).has_value();
}
bool presign_of(std::string_view b) {
    return decode_presign(b).has_value();
}
bool me_of(std::string_view b) {
    return decode_me(b).has_value();
}

class WireDecode : public ::testing::TestWithParam<BodyDecodeCase> {};

TEST_P(WireDecode, AcceptsOrRefuses) {
    EXPECT_EQ(GetParam().decodes(GetParam().body), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WireDecode,
    ::testing::Values(
        BodyDecodeCase{"ok_minimal", ok_of, R"({"ok":true})", true},
        BodyDecodeCase{"unknown_keys_ignored", ok_of, R"({"ok":true,"extra":[1,{"a":2}]})", true},
        BodyDecodeCase{"message_null", ok_of, R"({"ok":false,"message":null})", true},
        BodyDecodeCase{"empty_body", ok_of, "", false}, BodyDecodeCase{"not_an_object", ok_of, "[true]", false},
        BodyDecodeCase{"ok_missing", ok_of, R"({"message":"x"})", false},
        BodyDecodeCase{"ok_wrong_type", ok_of, R"({"ok":"true"})", false},
        BodyDecodeCase{"message_wrong_type", ok_of, R"({"ok":true,"message":3})", false},
        BodyDecodeCase{"duplicate_key", ok_of, R"({"ok":true,"ok":false})", false},
        BodyDecodeCase{"nested_duplicate_key", ok_of, R"({"ok":true,"x":{"a":1,"a":2}})", false},
        BodyDecodeCase{"pull_without_items", pull_of, R"({"ok":true})", true},
        BodyDecodeCase{"pull_items_not_array", pull_of, R"({"ok":true,"items":{}})", false},
        BodyDecodeCase{"pull_item_without_status", pull_of, R"({"ok":true,"items":[{"id":"1"}]})", false},
        BodyDecodeCase{"pull_item_without_id", pull_of, R"({"ok":true,"items":[{"status":"pending"}]})", false},
        BodyDecodeCase{"pull_item_kind_number", pull_of,
                       R"({"ok":true,"items":[{"id":"1","status":"pending","kind":5}]})", false},
        BodyDecodeCase{"register_token_number", register_of, R"({"ok":true,"hand_id":"h","token":7})", false},
        BodyDecodeCase{"presign_without_method", presign_of, R"({"ok":true,"url":"u","key":"k"})", true},
        BodyDecodeCase{"me_email_null", me_of, R"({"ok":true,"email":null})", true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WireDecode, OperationFieldsDefaultAndPayloadKeepsItsValue) {
    auto pull = decode_pull(R"({"ok":true,"items":[
        {"id":"a","status":"pending"},
        {"id":"b","status":"running","kind":"mouse_click","title":"点一下","payload":{"x":1.5,"y":-2}},
        {"id":"c","status":"pending","payload":null,"kind":null}]})");
    ASSERT_TRUE(pull.has_value()) << pull.error().message();
    ASSERT_EQ(pull->items.size(), 3u);
    EXPECT_EQ(pull->items[0].kind, "");
    EXPECT_EQ(pull->items[0].title, "");
    EXPECT_FALSE(pull->items[0].payload.has_value());
    EXPECT_EQ(pull->items[1].kind, "mouse_click");
    EXPECT_EQ(pull->items[1].title, "点一下");
    ASSERT_TRUE(pull->items[1].payload.has_value());
    EXPECT_TRUE((*pull->items[1].payload)["x"].is_number_float());
    EXPECT_TRUE((*pull->items[1].payload)["y"].is_number_integer());
    EXPECT_FALSE(pull->items[2].payload.has_value());
    EXPECT_EQ(pull->items[2].kind, "");
}

// A pull answer whose one payload is `depth` arrays deep: the answer itself adds three levels.
std::string pull_with_payload_depth(std::size_t depth) {
    return R"({"ok":true,"items":[{"id":"a","status":"pending","payload":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}]}";
}

TEST(WireDecode, RefusesAnswersNestedBeyondTheLimitWithoutCrashing) {
    const std::size_t answer_levels = 3;
    auto at_limit = decode_pull(pull_with_payload_depth(json::max_depth - answer_levels));
    ASSERT_TRUE(at_limit) << at_limit.error().message();
    EXPECT_TRUE(at_limit->items.at(0).payload->is_array());
    for (std::size_t depth : {json::max_depth - answer_levels + 1, std::size_t{1'000'000}}) {
        auto refused = decode_pull(pull_with_payload_depth(depth));
        ASSERT_FALSE(refused) << depth;
        EXPECT_EQ(refused.error().message(), "JSON nested deeper than " + std::to_string(json::max_depth) + " levels");
    }
}

}  // namespace
}  // namespace velto::hub
