// Reading operations into actions: every refusal and the accepted edge values.

#include <gtest/gtest.h>

#include "base/json.hpp"
#include "desktop/action.hpp"

namespace velto::desktop {
namespace {

struct Case {
    std::string kind;
    const char* payload;  // JSON text; nullptr for an absent payload
    Sentence<Action> expected;
};

std::unexpected<std::string> no(std::string sentence) {
    return std::unexpected(std::move(sentence));
}

void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        std::optional<Json> payload;
        if (c.payload != nullptr) {
            auto parsed = json::parse_strict(c.payload);
            ASSERT_TRUE(parsed) << c.payload;
            payload = std::move(*parsed);
        }
        SCOPED_TRACE("kind '" + c.kind + "' payload " + (c.payload ? c.payload : "(absent)"));
        auto actual = parse_action(c.kind, payload);
        ASSERT_EQ(actual.has_value(), c.expected.has_value()) << (actual ? "accepted" : actual.error());
        if (actual)
            EXPECT_TRUE(*actual == *c.expected) << "variant " << actual->index();
        else
            EXPECT_EQ(actual.error(), c.expected.error());
    }
}

std::string repeat(std::string_view piece, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += piece;
    return out;
}

TEST(ActionParse, DispatchesOnTheTrimmedCaseSensitiveKind) {
    run({
        {"", nullptr, CheckConnection{}},
        {" \t\u3000", "[1, 2]", CheckConnection{}},
        {"check_connection", "\"anything\"", CheckConnection{}},
        {"  wait ", nullptr, Wait{1000}},
        {"WAIT", nullptr, no("无法执行该操作（WAIT）")},
        {" computer_use ", "{}", no("无法执行该操作（computer_use）")},
        {"qmt_order", "{}", no("无法执行该操作（qmt_order）")},
    });
}

TEST(ActionParse, WaitTruncatesSaturatesAndCaps) {
    run({
        {"wait", "{\"seconds\": 2.7}", Wait{2000}},
        {"wait", "{\"seconds\": 1.9}", Wait{1000}},
        {"wait", "{\"seconds\": \"5\"}", Wait{1000}},
        {"wait", "{\"seconds\": null}", Wait{1000}},
        {"wait", "{\"seconds\": 99}", Wait{3000}},
        {"wait", "{\"seconds\": 18446744073709551615}", Wait{3000}},
        {"wait", "{\"seconds\": 1e300}", Wait{3000}},
        {"wait", "{\"seconds\": -1}", Wait{0}},
        {"wait", "{\"seconds\": -2.5}", Wait{0}},
        {"wait", "{\"seconds\": 0}", Wait{0}},
        {"wait", "[3]", Wait{1000}},
    });
}

TEST(ActionParse, OpenUrl) {
    const std::string head = "https://e.com/";
    const std::string at_limit = head + repeat("a", 2048 - head.size());
    const std::string over_limit = at_limit + "a";
    const std::string url_2048 = "{\"url\": \"" + at_limit + "\"}";
    const std::string url_2049 = "{\"url\": \"" + over_limit + "\"}";
    run({
        {"open_url", nullptr, no("缺少操作参数")},
        {"open_url", "[\"https://e.com\"]", no("操作参数格式无效")},
        {"open_url", "{}", no("请提供要打开的网页地址")},
        {"open_url", "{\"url\": 5}", no("请提供要打开的网页地址")},
        {"open_url", "{\"url\": \" \\u3000 \"}", no("请提供要打开的网页地址")},
        {"open_url", "{\"url\": \"  HTTPS://Example.COM/Path?Q=1 \\n\"}", OpenUrl{"HTTPS://Example.COM/Path?Q=1"}},
        {"open_url", "{\"url\": \"http://e.com\"}", OpenUrl{"http://e.com"}},
        {"open_url", url_2048.c_str(), OpenUrl{at_limit}},
        {"open_url", url_2049.c_str(), no("网页地址过长")},
        {"open_url", "{\"url\": \"https://e.com/a b\"}", no("网页地址含有非法字符")},
        {"open_url", "{\"url\": \"https://e.com/a\\u00a0b\"}", no("网页地址含有非法字符")},
        {"open_url", "{\"url\": \"https://e.com/\\u0085x\"}", no("网页地址含有非法字符")},
        {"open_url", "{\"url\": \"https://e.com/\\u007f\"}", no("网页地址含有非法字符")},
        {"open_url", "{\"url\": \"ftp://e.com\"}", no("网页地址须以 http:// 或 https:// 开头")},
        {"open_url", "{\"url\": \"javascript:alert(1)\"}", no("网页地址须以 http:// 或 https:// 开头")},
        // Length is checked before content: an over-long address with a space is "too long".
        {"open_url", ("{\"url\": \"" + over_limit + " x\"}").c_str(), no("网页地址过长")},
    });
}

TEST(ActionParse, TypeText) {
    const std::string chinese_4000 = "{\"text\": \"" + repeat("你", 4000) + "\"}";
    const std::string chinese_4001 = "{\"text\": \"" + repeat("你", 4001) + "\"}";
    run({
        {"type_text", nullptr, no("缺少操作参数")},
        {"type_text", "\"hi\"", no("操作参数格式无效")},
        {"type_text", "{\"text\": null}", no("请提供要输入的文字")},
        {"type_text", "{\"text\": \"\"}", TypeText{""}},
        {"type_text", "{\"text\": \"  a\\tb\\nc  \"}", TypeText{"  a\tb\nc  "}},
        {"type_text", "{\"text\": \"a\\rb\"}", no("要输入的文字含有非法字符")},
        {"type_text", "{\"text\": \"\\u001b[0m\"}", no("要输入的文字含有非法字符")},
        {"type_text", "{\"text\": \"x\\u0085\"}", no("要输入的文字含有非法字符")},
        {"type_text", chinese_4000.c_str(), TypeText{repeat("你", 4000)}},
        {"type_text", chinese_4001.c_str(), no("要输入的文字过长")},
    });
}

TEST(ActionParse, CoordinatesKeepTheThreeNumberForms) {
    run({
        {"mouse_move", nullptr, no("缺少操作参数")},
        {"mouse_move", "[1, 2]", no("操作参数格式无效")},
        {"mouse_move", "{\"x\": -10000, \"y\": 100000}", MouseMove{-10000, 100000}},
        {"mouse_click", "{\"x\": 10.0, \"y\": 20}", MouseClick{10, 20, 1, MouseButton::Left}},
        {"mouse_click", "{\"x\": 10.5, \"y\": 20}", no("坐标 x 须为整数")},
        {"mouse_click", "{\"x\": -10001, \"y\": 20}", no("坐标 x 超出范围")},
        {"mouse_click", "{\"x\": 100001, \"y\": 20}", no("坐标 x 超出范围")},
        {"mouse_click", "{\"x\": 1e20, \"y\": 20}", no("坐标 x 超出范围")},
        {"mouse_click", "{\"x\": 9223372036854775807, \"y\": 20}", no("坐标 x 超出范围")},
        {"mouse_click", "{\"x\": 9223372036854775808, \"y\": 20}", no("坐标 x 无效")},
        {"mouse_click", "{\"y\": 20}", no("请提供坐标 x")},
        {"mouse_click", "{\"x\": \"10\", \"y\": 20}", no("坐标 x 无效")},
        {"mouse_click", "{\"x\": null, \"y\": 20}", no("坐标 x 无效")},
        {"mouse_click", "{\"x\": 1, \"y\": -0.5}", no("坐标 y 须为整数")},
        {"mouse_click", "{\"x\": 1}", no("请提供坐标 y")},
        // x is checked before y, coordinates before the button, the button before the clicks.
        {"mouse_click", "{\"x\": \"a\", \"y\": \"b\"}", no("坐标 x 无效")},
        {"mouse_click", "{\"x\": 1, \"y\": 2, \"button\": \"q\", \"clicks\": 3}",
         no("鼠标按键须为 left、right 或 middle")},
    });
}

TEST(ActionParse, ButtonsAndClicks) {
    run({
        {"mouse_click", "{\"x\": 1, \"y\": 2, \"button\": \"RIGHT\"}", MouseClick{1, 2, 1, MouseButton::Right}},
        {"mouse_click", "{\"x\": 1, \"y\": 2, \"button\": \" m \"}", MouseClick{1, 2, 1, MouseButton::Middle}},
        {"mouse_click", "{\"x\": 1, \"y\": 2, \"button\": \"l\"}", MouseClick{1, 2, 1, MouseButton::Left}},
        {"mouse_click", "{\"x\": 1, \"y\": 2, \"button\": \"\"}", MouseClick{1, 2, 1, MouseButton::Left}},
        {"mouse_click", "{\"x\": 1, \"y\": 2, \"button\": 2}", MouseClick{1, 2, 1, MouseButton::Left}},
        {"mouse_click", "{\"x\": 1, \"y\": 2, \"button\": [\"right\"]}", MouseClick{1, 2, 1, MouseButton::Left}},
        {"mouse_click", "{\"x\": 1, \"y\": 2, \"button\": null, \"clicks\": null}",
         MouseClick{1, 2, 1, MouseButton::Left}},
        {"mouse_click", "{\"x\": 1, \"y\": 2, \"button\": \"rightt\"}", no("鼠标按键须为 left、right 或 middle")},
        {"mouse_click", "{\"x\": 1, \"y\": 2, \"clicks\": 2}", MouseClick{1, 2, 2, MouseButton::Left}},
        {"mouse_click", "{\"x\": 1, \"y\": 2, \"clicks\": 2.0}", no("点击次数无效")},
        {"mouse_click", "{\"x\": 1, \"y\": 2, \"clicks\": -1}", no("点击次数无效")},
        {"mouse_click", "{\"x\": 1, \"y\": 2, \"clicks\": \"2\"}", no("点击次数无效")},
        {"mouse_click", "{\"x\": 1, \"y\": 2, \"clicks\": 0}", no("点击次数须为 1 或 2")},
        {"mouse_click", "{\"x\": 1, \"y\": 2, \"clicks\": 3}", no("点击次数须为 1 或 2")},
    });
}

TEST(ActionParse, ScrollNotches) {
    run({
        // The coordinates are read first, as a click's.
        {"mouse_scroll", nullptr, no("缺少操作参数")},
        {"mouse_scroll", "[1, 2]", no("操作参数格式无效")},
        {"mouse_scroll", "{\"y\": 2, \"dy\": 1}", no("请提供坐标 x")},
        {"mouse_scroll", "{\"x\": 1.5, \"y\": 2, \"dy\": 1}", no("坐标 x 须为整数")},
        {"mouse_scroll", "{\"x\": 1, \"y\": 100001, \"dy\": \"many\"}", no("坐标 y 超出范围")},
        {"mouse_scroll", "{\"x\": 1, \"y\": 2, \"dy\": 3}", MouseScroll{1, 2, 3, 0}},
        {"mouse_scroll", "{\"x\": 1, \"y\": 2, \"dy\": -100, \"dx\": 100}", MouseScroll{1, 2, -100, 100}},
        {"mouse_scroll", "{\"x\": 1, \"y\": 2, \"dy\": null, \"dx\": -4.0}", MouseScroll{1, 2, 0, -4}},
        {"mouse_scroll", "{\"x\": 1, \"y\": 2, \"dy\": 3.0, \"dx\": -0.0}", MouseScroll{1, 2, 3, 0}},
        {"mouse_scroll", "{\"x\": 1, \"y\": 2}", no("请提供滚动的格数")},
        {"mouse_scroll", "{\"x\": 1, \"y\": 2, \"dy\": 0, \"dx\": null}", no("请提供滚动的格数")},
        {"mouse_scroll", "{\"x\": 1, \"y\": 2, \"dy\": \"3\"}", no("滚动格数无效")},
        {"mouse_scroll", "{\"x\": 1, \"y\": 2, \"dx\": true}", no("滚动格数无效")},
        {"mouse_scroll", "{\"x\": 1, \"y\": 2, \"dy\": [3]}", no("滚动格数无效")},
        {"mouse_scroll", "{\"x\": 1, \"y\": 2, \"dy\": 2.5}", no("滚动格数须为整数")},
        {"mouse_scroll", "{\"x\": 1, \"y\": 2, \"dx\": -0.5}", no("滚动格数须为整数")},
        {"mouse_scroll", "{\"x\": 1, \"y\": 2, \"dy\": 101}", no("滚动格数超出范围")},
        {"mouse_scroll", "{\"x\": 1, \"y\": 2, \"dx\": -101}", no("滚动格数超出范围")},
        {"mouse_scroll", "{\"x\": 1, \"y\": 2, \"dy\": 1e300}", no("滚动格数超出范围")},
        {"mouse_scroll", "{\"x\": 1, \"y\": 2, \"dy\": 18446744073709551615}", no("滚动格数超出范围")},
        {"mouse_scroll", "{\"x\": 1, \"y\": 2, \"dy\": -9223372036854775808}", no("滚动格数超出范围")},
        // dy is checked before dx.
        {"mouse_scroll", "{\"x\": 1, \"y\": 2, \"dy\": 0.5, \"dx\": \"a\"}", no("滚动格数须为整数")},
        {"mouse_scroll", "{\"x\": 1, \"y\": 2, \"dy\": 1, \"dx\": 200}", no("滚动格数超出范围")},
    });
    // Payloads built in code hold their integers signed.
    EXPECT_EQ(parse_action("mouse_scroll", Json{{"x", 5}, {"y", 6}, {"dx", -2}}),
              Sentence<Action>(MouseScroll{5, 6, 0, -2}));
}

TEST(ActionParse, Screenshot) {
    run({
        {"screenshot", nullptr, Screenshot{}},
        {"screenshot", "{}", Screenshot{}},
        {"screenshot", "{\"screen\": null}", Screenshot{}},
        {"screenshot", "{\"screen\": 0}", Screenshot{0}},
        {"screenshot", "{\"screen\": 16}", Screenshot{16}},
        {"screenshot", "{\"screen\": 17}", no("屏幕序号超出范围")},
        {"screenshot", "{\"screen\": 1.0}", no("屏幕序号无效")},
        {"screenshot", "{\"screen\": -1}", no("屏幕序号无效")},
        {"screenshot", "{\"screen\": \"1\"}", no("屏幕序号无效")},
        {"screenshot", "[0]", no("操作参数格式无效")},
    });
}

TEST(ActionParse, SignedIntegersOfPayloadsBuiltInCodeCountByValue) {
    // A payload rewritten in code holds its integers signed; non-negative ones read like the reader's.
    struct Built {
        std::string kind;
        Json payload;
        Sentence<Action> expected;
    };
    for (const auto& c : std::vector<Built>{
             {"screenshot", Json{{"screen", 3}}, Screenshot{3}},
             {"screenshot", Json{{"screen", 17}}, no("屏幕序号超出范围")},
             {"screenshot", Json{{"screen", -1}}, no("屏幕序号无效")},
             {"mouse_click", Json{{"x", 1}, {"y", 2}, {"clicks", 2}}, MouseClick{1, 2, 2, MouseButton::Left}},
             {"mouse_click", Json{{"x", 1}, {"y", 2}, {"clicks", 0}}, no("点击次数须为 1 或 2")},
             {"mouse_click", Json{{"x", 1}, {"y", 2}, {"clicks", -2}}, no("点击次数无效")},
             {"wait", Json{{"seconds", 2}}, Wait{2000}},
             {"wait", Json{{"seconds", -2}}, Wait{0}},
         }) {
        SCOPED_TRACE(c.kind + " " + c.payload.dump());
        ASSERT_TRUE(c.payload.is_object());
        EXPECT_EQ(parse_action(c.kind, c.payload), c.expected);
    }
}

TEST(ActionParse, KeysAndModifiers) {
    run({
        {"key_press", nullptr, no("缺少操作参数")},
        {"key_press", "\"a\"", no("操作参数格式无效")},
        {"key_press", "{}", no("请提供要按的键")},
        {"key_press", "{\"key\": 5}", no("请提供要按的键")},
        {"key_press", "{\"key\": \" \"}", no("请提供要按的键")},
        {"key_press", "{\"key\": \"A\"}", KeyStroke{"a", {}}},
        {"key_press", "{\"key\": \" PageDown \"}", KeyStroke{"pagedown", {}}},
        {"key_press", "{\"key\": \"=\"}", KeyStroke{"=", {}}},
        {"key_press", "{\"key\": \"F12\", \"modifiers\": null}", KeyStroke{"f12", {}}},
        {"key_press", "{\"key\": \"Enter\", \"modifiers\": [\"CMD\", \"Shift\", \"command\"]}",
         KeyStroke{"enter", {"meta", "shift"}}},
        {"key_press", "{\"key\": \"c\", \"modifiers\": [\" win \", \"super\", \"option\", \"control\"]}",
         KeyStroke{"c", {"meta", "alt", "ctrl"}}},
        {"key_press", "{\"key\": \"c\", \"modifiers\": []}", KeyStroke{"c", {}}},
        {"key_press", "{\"key\": \"c\", \"modifiers\": \"cmd\"}", no("组合键无效")},
        {"key_press", "{\"key\": \"c\", \"modifiers\": [\"ctrl\", \"fn\"]}", no("组合键无效")},
        {"key_press", "{\"key\": \"c\", \"modifiers\": [\"ctrl\", \" \"]}", no("组合键无效")},
        {"key_press", "{\"key\": \"c\", \"modifiers\": [\"ctrl\", 1]}", no("组合键无效")},
        // The key is checked before the modifiers.
        {"key_press", "{\"key\": \"f13\", \"modifiers\": \"x\"}", no("不支持该按键")},
    });
    for (const char* refused : {"f13", "f0", "insert", "ins", "del", "[", "é", "你", "ab", "shift"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(parse_action("key_press", Json{{"key", refused}}), no("不支持该按键"));
    }
}

TEST(ActionParse, OpenAppNameFieldAndLauncherChecks) {
    run({
        {"open_app", nullptr, no("请提供要打开的应用名称")},
        {"open_app", "[\"微信\"]", no("请提供要打开的应用名称")},
        {"open_app", "{\"name\": 5, \"app\": \"微信\"}", no("请提供要打开的应用名称")},
        {"open_app", "{\"app\": \" 微信 \"}", OpenApp{"微信"}},
        {"open_app", "{\"name\": \"Google Chrome\", \"app\": \"x\"}", OpenApp{"Google Chrome"}},
        {"open_app", "{\"name\": \"../Foo\"}", no("应用名称无效")},
        {"open_app", "{\"name\": \"a&b\"}", no("应用名称含有非法字符")},
    });
}

}  // namespace
}  // namespace velto::desktop
