// Sentences made with values, looked up by the template they were made from: against a catalogue
// written here (the matching rules), then against the build tree's own catalogues in English, Chinese
// and C (what doctor and the tooltip show).
#include "base/i18n_templates.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <map>

#include "base/i18n.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;

namespace {

const std::map<std::string, std::string, std::less<>> english = {
    {"截屏失败", "Capture failed"},
    {"(未设置)", "(not set)"},
    {"甲", "A"},
    {"乙 和 丙", "B-and-C"},
    {"无法连接到 X 显示 {}", "Cannot open X display {}"},
    {"截屏失败：{}", "Screenshot failed: {}"},
    {"{}：{}", "{}: {}"},
    {"没有在 {} 秒内得到 {} 的答复", "No answer from {1} within {0} s"},
    {"{} 和 {}", "{} and {}"},
    {"{}{}", "never used"},
};
const std::string_view templates[] = {"无法连接到 X 显示 {}",         "{}：{}",   "截屏失败：{}",
                                      "没有在 {} 秒内得到 {} 的答复", "{} 和 {}", "{}{}"};

std::optional<std::string> in_english(std::string_view id) {
    auto found = english.find(id);
    if (found == english.end()) return std::nullopt;
    return found->second;
}

}  // namespace

TEST(I18nTemplates, MatchesTheMostSpecificTemplateAndTranslatesItsValues) {
    const i18n::Catalogue catalogue{templates, in_english};
    const i18n::Catalogue without_translations{templates, [](std::string_view) { return std::nullopt; }};
    struct Case {
        const char* what;
        std::string_view sentence, expected;
    };
    const Case cases[] = {
        {"exact entry", "截屏失败", "Capture failed"},
        {"one value", "无法连接到 X 显示 :5", "Cannot open X display :5"},
        {"two values, put in the other order", "没有在 30 秒内得到 门户 的答复", "No answer from 门户 within 30 s"},
        {"nested sentence, the specific template before {}：{}", "截屏失败：无法连接到 X 显示 (未设置)",
         "Screenshot failed: Cannot open X display (not set)"},
        {"a chain split at its first colon", "甲：无法连接到 X 显示 :0", "A: Cannot open X display :0"},
        {"no template matches", "完全没有的句子", "完全没有的句子"},
        {"an error's chain, link by link", "截屏失败: 甲: 无法连接到 X 显示 :1: 完全没有的句子",
         "Capture failed: A: Cannot open X display :1: 完全没有的句子"},
        {"a chain inside a template's value", "截屏失败：甲: 无法连接到 X 显示 :2",
         "Screenshot failed: A: Cannot open X display :2"},
        {"a value is never empty", "无法连接到 X 显示 ", "无法连接到 X 显示 "},
        {"literal text must match at both ends", "不能无法连接到 X 显示 :5", "不能无法连接到 X 显示 :5"},
        {"braces in a value stay as they are", "无法连接到 X 显示 {}", "Cannot open X display {}"},
        {"a value is not filled in again", "没有在 {1} 秒内得到 {} 的答复", "No answer from {} within {1} s"},
        {"two ways to match: the first value as short as it can be", "甲 和 乙 和 丙", "A and B-and-C"},
        {"placeholders alone match nothing", "xyz", "xyz"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(i18n::translate(c.sentence, catalogue), c.expected) << c.what;
        EXPECT_EQ(i18n::translate(c.sentence, without_translations), c.sentence) << c.what << " (no catalogue)";
    }
}

TEST(I18nTemplates, FillsPlaceholdersInOrderOrByNumber) {
    const std::vector<std::string> values{"a", "b"};
    struct Case {
        std::string_view translated, expected;
    };
    const Case cases[] = {
        {"{} then {}", "a then b"},       {"{1} before {0}", "b before a"},
        {"{:04o} and {1:>3}", "a and b"}, {"{{}} is a pair of braces, {} a value", "{} is a pair of braces, a a value"},
        {"{} {} {}", "a b {}"},           {"{name} and {", "{name} and {"},
    };
    for (const auto& c : cases) EXPECT_EQ(i18n::fill(c.translated, values), c.expected) << c.translated;
}

// Runs in a process of its own (one per test file): the locale it sets stays with it.
TEST(I18nTemplatesInCatalogue, BackendSentencesInEnglishAndUnchangedInChineseAndC) {
    ScopedEnv language("LANGUAGE", std::nullopt), all("LC_ALL", std::nullopt), messages("LC_MESSAGES", std::nullopt);
    ScopedEnv lang("LANG", "en_US.UTF-8");
    i18n::init(std::filesystem::path(VELTO_TEST_BINARY_DIR) / "locale");
    ASSERT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "en_US.UTF-8")
        << "run scripts/install-deps.sh: it generates the locale";
    ASSERT_FALSE(i18n::catalogue_templates().empty());

    struct Case {
        std::string_view sentence, english;
    };
    const Case cases[] = {
        {"无法连接到 X 显示 :5", "Cannot open X display :5"},
        {"无法读取屏幕：无法连接到 X 显示 (未设置)", "Cannot list the screens: Cannot open X display (not set)"},
        {"无法操控键盘鼠标：无法连接到 X 显示 :0。请在 X11 图形会话中运行 Velto，然后再试",
         "Cannot control keyboard and mouse: Cannot open X display :0. Run Velto in an X11 session and try again"},
        {"Wayland 合成器 wayland-1 没有在 500 毫秒内应答", "Wayland compositor wayland-1 did not answer within 500 ms"},
        {"没有在 30 秒内得到桌面门户对 Start 的答复，这次操作没有执行",
         "The desktop portal did not answer Start within 30 s; the operation was not carried out"},
        {"桌面门户拒绝了请求 SelectDevices（超时）", "The desktop portal refused the request SelectDevices (超时)"},
        {"GNOME 桌面门户（首次使用需确认）", "GNOME desktop portal (confirm on first use)"},
        {"Wayland（wayland-0）：GNOME 桌面：经由 GNOME 的远程桌面与屏幕录制接口直接操作，无需每次确认",
         "Wayland (wayland-0): GNOME desktop: operated directly through GNOME's remote desktop and screen cast "
         "interfaces, with no confirmation"},
        {"不支持的像素格式 0x34325258", "Unsupported pixel format 0x34325258"},
        // The protocols or portal services missing, named as one phrase.
        {"这个 Wayland 桌面缺少 wlroots 的虚拟指针和屏幕拷贝协议，无法代为操作",
         "This Wayland desktop lacks wlroots' virtual pointer and screencopy protocols, so it cannot be operated"},
        {"这个 Wayland 桌面没有提供 wlroots "
         "的虚拟指针、虚拟键盘和屏幕拷贝协议，桌面门户的远程桌面服务不能操控键盘和鼠标，"
         "桌面门户的屏幕录制服务不能录制显示器画面，无法代为操作",
         "This Wayland desktop lacks wlroots' virtual pointer, virtual keyboard and screencopy protocols (The desktop "
         "portal's remote desktop cannot control keyboard and mouse, and its screen cast cannot record monitors), so "
         "it cannot be operated"},
    };
    for (const auto& c : cases) EXPECT_EQ(i18n::tr(c.sentence), c.english) << c.sentence;

    for (const char* chinese : {"zh_CN.UTF-8", "C"}) {
        ASSERT_NE(std::setlocale(LC_ALL, chinese), nullptr) << chinese;
        for (const auto& c : cases) EXPECT_EQ(i18n::tr(c.sentence), c.sentence) << chinese;
    }
    std::setlocale(LC_ALL, "C");
}
