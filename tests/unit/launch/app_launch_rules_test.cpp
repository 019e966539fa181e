#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launch/app_launch.hpp"
#include "launch/app_match.hpp"

using namespace velto;
using namespace velto::app_launch;

namespace {

AppEntry entry(std::string name, std::string path, std::vector<std::string> other_names = {}) {
    return AppEntry{
        .name = std::move(name), .path = std::move(path), .other_names = std::move(other_names), .window_class = {}};
}

RunningWindow window(std::string title, std::string app_name, std::string instance = {}) {
    RunningWindow w;
    w.title = std::move(title);
    w.app_name = std::move(app_name);
    w.app_instance = std::move(instance);
    return w;
}

}  // namespace

TEST(SanitizeQuery, ChecksInOrder) {
    const std::string invalid = "应用名称无效";
    const std::string illegal = "应用名称含有非法字符";
    std::string eighty_wide;
    for (int i = 0; i < 80; ++i) eighty_wide += "微";  // 80 characters of three bytes each
    struct Case {
        std::string name;
        Sentence<std::string> expected;
    };
    for (const auto& [name, expected] : std::vector<Case>{
             {"", refuse("请提供要打开的应用名称")},
             {" \u3000\t", refuse("请提供要打开的应用名称")},
             {std::string(81, 'a'), refuse("应用名称过长")},
             {std::string(81, 'a') + "&", refuse("应用名称过长")},  // length is checked first
             {"  " + std::string(80, 'a') + "  ", std::string(80, 'a')},
             {eighty_wide, eighty_wide},
             {eighty_wide + "微", refuse("应用名称过长")},
             {"a\x01"
              "b",
              refuse(illegal)},
             {"a\u0085b", refuse(illegal)},
             {"a\x7f", refuse(illegal)},
             {"../Foo", refuse(invalid)},
             {"a..b", refuse(invalid)},
             {"a/b", refuse(invalid)},
             {"a\\b", refuse(invalid)},
             {"../a&b", refuse(invalid)},  // the path check comes before the shell-character check
             {"a&b", refuse(illegal)},
             {"a|b", refuse(illegal)},
             {"a>b", refuse(illegal)},
             {"a<b", refuse(illegal)},
             {"a^b", refuse(illegal)},
             {" 迅投 QMT\u3000", std::string("迅投 QMT")},
             {"v1.2 app", std::string("v1.2 app")},
         }) {
        EXPECT_EQ(sanitize_query(name), expected) << name;
    }
}

TEST(LaunchNames, NormalizeAndFileStem) {
    struct Case {
        std::string input, key, stem;
    };
    for (const auto& [input, key, stem] : std::vector<Case>{
             {"  Google\u3000Chrome ", "google chrome", "google chrome"},
             {"VS \t\u2003 Code", "vs code", "vs code"},
             {"ÀÉ Straße", "àé straße", "àé straße"},
             {"ΑΒΓ", "αβγ", "αβγ"},
             {"C:\\Program Files\\QMT\\XtMiniQmt.EXE", "c:\\program files\\qmt\\xtminiqmt.exe", "xtminiqmt"},
             {"/usr/bin/tool.exe.exe", "/usr/bin/tool.exe.exe", "tool"},
             {"", "", ""},
         }) {
        EXPECT_EQ(normalize_key(input), key) << input;
        EXPECT_EQ(file_stem_key(input), stem) << input;
    }
}

TEST(Aliases, ExpandInGroupOrder) {
    using Names = std::vector<std::string>;
    struct Case {
        std::string query;
        Names expected;
    };
    for (const auto& [query, expected] : std::vector<Case>{
             {"WeChat", Names{"wechat", "微信", "weixin"}},
             {"迅投QMT", Names{"迅投qmt", "qmt", "miniqmt", "mini qmt", "迅投", "迅投 qmt"}},
             {" VS\u3000 Code", Names{"vs code", "visual studio code", "vscode", "code"}},
             {"code", Names{"code", "vs code", "visual studio code", "vscode"}},
             {"Google Chrome", Names{"google chrome", "chrome", "谷歌浏览器"}},
             {"QQ", Names{"qq"}},
             {"foo", Names{"foo"}},
             {" ", Names{}},
         }) {
        EXPECT_EQ(expand_aliases(query), expected) << query;
    }
}

TEST(PickBest, ScoresEachRule) {
    struct Case {
        std::vector<std::string> names;
        AppEntry candidate;
        int score;
    };
    for (const auto& [names, candidate, score] : std::vector<Case>{
             {{"wechat"}, entry("WeChat", "/Applications/WeChat.app"), 100},
             {{"wechat"}, entry("Other", "/Applications/wechat.app"), 100},  // the file stem counts too
             {{"wechat"}, entry("WeChat Beta", "/x/b.app"), 80},
             {{"wechat"}, entry("Other", "/x/\xffwechat.app"), 0},  // a stem that is not text does not count
             {{"code"}, entry("Xcode", "/Applications/Xcode.app"), 60},
             {{"studio code"}, entry("Code", "/x/y.app"), 50},
             {{"studio c"}, entry("C", "/x/y.app"), 0},  // a one-character key never scores 50
             {{"wechat"}, entry("Safari", "/Applications/Safari.app"), 0},
             {{"文件"},
              entry("Files", "/usr/share/applications/org.gnome.Nautilus.desktop", {"文件", "Fichiers"}),
              100},
             {{"fich"}, entry("Files", "/x/n.desktop", {"文件", "Fichiers"}), 80},
         }) {
        EXPECT_EQ(entry_score(names, candidate), score) << names.front() << " / " << candidate.name;
    }
}

TEST(PickBest, HighestScoreThenEarliest) {
    std::vector<AppEntry> installed{
        entry("Xcode", "/Applications/Xcode.app"),
        entry("Visual Studio Code", "/Applications/Visual Studio Code.app"),
        entry("WeChat", "/Applications/WeChat.app"),
        entry("WeChat", "/Users/u/Applications/WeChat.app"),
    };
    struct Case {
        std::string query;
        std::optional<std::string> path;
    };
    for (const auto& [query, path] : std::vector<Case>{
             {"code", "/Applications/Visual Studio Code.app"},
             {"vs code", "/Applications/Visual Studio Code.app"},
             {"xco", "/Applications/Xcode.app"},
             {"微信", "/Applications/WeChat.app"},
             {"foo", std::nullopt},
             {"", std::nullopt},
         }) {
        auto best = pick_best(query, installed);
        EXPECT_EQ(best ? std::optional(best->path.string()) : std::nullopt, path) << query;
    }
}

TEST(MakeTarget, KeepsApplicationPathsOnly) {
    auto bundle = make_target("微信", entry("WeChat", "/Applications/WeChat.APP"));
    EXPECT_EQ(bundle.display_name, "WeChat");
    EXPECT_EQ(bundle.app_path, std::filesystem::path("/Applications/WeChat.APP"));
    EXPECT_TRUE(bundle.window_names.empty());

    auto desktop = entry("Google Chrome", "/usr/share/applications/google-chrome.desktop");
    desktop.window_class = "Google-chrome-stable";
    auto linux_target = make_target("chrome", desktop);
    EXPECT_FALSE(linux_target.app_path);
    EXPECT_EQ(linux_target.entry_path, desktop.path);
    EXPECT_EQ(linux_target.window_names, (std::vector<std::string>{"Google-chrome-stable", "google-chrome"}));

    auto none = make_target("foo", std::nullopt);
    EXPECT_EQ(none.display_name, "foo");
    EXPECT_FALSE(none.entry_path);
}

TEST(ScoreRunning, QmtRuleThenNameRule) {
    auto wechat = make_target("微信", entry("WeChat", "/Applications/WeChat.app"));
    auto qmt = make_target("迅投 QMT", std::nullopt);
    auto qmt_by_path = make_target("交易", entry("交易端", "C:\\QMT\\XtMiniQmt.exe"));
    auto one_char = make_target("x", std::nullopt);
    auto chrome_bundle = make_target("chrome", entry("Google Chrome", "/Applications/Google Chrome.app"));
    auto chrome_desktop =
        make_target("chrome", entry("Google Chrome", "/usr/share/applications/google-chrome.desktop"));
    auto vscode = make_target("vs code", std::nullopt);
    auto exe_named = make_target("wx", entry("WeChat.exe", "/x/wx.desktop"));
    auto qmt_by_name = make_target("交易端", entry("迅投极速交易", "/x/trade.desktop"));
    struct Case {
        const char* label;
        const LaunchTarget& target;
        RunningWindow shown;
        std::optional<int> score;
    };
    for (const auto& [label, target, shown, score] : std::vector<Case>{
             {"app name", wechat, window("", "WeChat"), 70},
             {"app path stem", wechat, window("", "C:\\Apps\\WeChat.exe"), 70},
             {"title plays no part", wechat, window("WeChat", "Terminal"), std::nullopt},
             {"name's file stem", exe_named, window("", "WeChat"), 70},
             {"one character", one_char, window("x", "x"), std::nullopt},
             {"qmt title", qmt, window("迅投极速交易终端", ""), 80},
             {"qmt process", qmt, window("", "XtMiniQmt.exe"), 80},
             {"qmt python title", qmt, window("QMT python console", "python3"), std::nullopt},
             {"qmt by entry path", qmt_by_path, window("QMT 交易", ""), 80},
             {"qmt by display name", qmt_by_name, window("", "XtItClient"), 80},
             {"qmt target, name rule", qmt, window("", "Mini QMT"), 70},
             {"not a qmt target", wechat, window("迅投", ""), std::nullopt},
             {"class instance", vscode, window("main.cpp - Visual Studio Code", "Code", "code"), 70},
             {"desktop file name", chrome_desktop, window("新标签页", "Google-chrome", "google-chrome"), 70},
             {"bundles have no extra names", chrome_bundle, window("新标签页", "Google-chrome", "google-chrome"),
              std::nullopt},
         }) {
        EXPECT_EQ(score_running(target, shown), score) << label;
    }
}

TEST(ChooseWindow, HighestScoreLaterOnTie) {
    auto qmt = make_target("qmt", std::nullopt);
    std::vector<RunningWindow> shown{
        window("QMT 主界面", ""),    // 80 by title
        window("", "qmt"),           // 80 by process, later: wins the tie
        window(" ", " "),            // blank: ignored
        window("其他", "Terminal"),  // no match
    };
    EXPECT_EQ(choose_window(qmt, shown), 1u);

    auto wechat = make_target("wechat", std::nullopt);
    EXPECT_EQ(choose_window(wechat, {window("a", "WeChat"), window("b", "wechat")}), 1u);
    EXPECT_EQ(choose_window(wechat, {window("a", "Safari")}), std::nullopt);
}
