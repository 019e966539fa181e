#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "launch/app_launch.hpp"

using namespace velto;
using namespace velto::app_launch;

namespace {

// Desktop facilities with a fixed desktop; records what the launcher asked for.
class RecordingPlatform : public LaunchPlatform {
public:
    std::vector<AppEntry> entries;
    std::vector<RunningWindow> windows;
    std::map<std::string, std::filesystem::path> programs;
    bool launches_succeed = true;
    std::vector<std::string> calls;

    std::vector<AppEntry> installed_entries() override { return entries; }
    std::vector<RunningWindow> list_windows() override { return windows; }
    bool activate_window(const RunningWindow& window) override {
        calls.push_back("activate " + std::to_string(window.id));
        return false;  // the answer must not depend on it
    }
    bool launch_entry(const AppEntry& entry) override {
        calls.push_back("entry " + entry.path.string());
        return launches_succeed;
    }
    std::optional<std::filesystem::path> find_program(std::string_view name) override {
        calls.push_back("find " + std::string(name));
        auto it = programs.find(std::string(name));
        return it == programs.end() ? std::nullopt : std::optional(it->second);
    }
    bool launch_program(const std::filesystem::path& program) override {
        calls.push_back("program " + program.string());
        return launches_succeed;
    }
};

AppEntry app_entry(std::string name, std::string path) {
    return AppEntry{.name = std::move(name), .path = std::move(path), .other_names = {}, .window_class = {}};
}

RunningWindow window(std::uint64_t id, std::string title, std::string app) {
    RunningWindow w;
    w.id = id;
    w.title = std::move(title);
    w.app_name = std::move(app);
    return w;
}

}  // namespace

TEST(OpenApp, DecisionOrder) {
    using Calls = std::vector<std::string>;
    const std::vector<AppEntry> installed{app_entry("Xcode", "/apps/xcode.desktop"),
                                          app_entry("WeChat", "/apps/wechat.desktop"),
                                          app_entry("Visual Studio Code", "/apps/code.desktop")};
    struct Case {
        std::string label, name;
        std::vector<RunningWindow> windows;
        bool launches_succeed;
        Sentence<std::string> answer;
        Calls calls;
    };
    for (const auto& c : std::vector<Case>{
             {"refused name touches nothing",
              "a&b",
              {window(1, "", "WeChat")},
              true,
              refuse("应用名称含有非法字符"),
              {}},
             {"running window first",
              "微信",
              {window(7, "聊天", "WeChat"), window(8, "x", "Safari")},
              true,
              "「WeChat」已在运行，已切到现有窗口",
              Calls{"activate 7"}},
             {"blank windows are ignored",
              "微信",
              {window(7, " ", "")},
              true,
              "已打开「WeChat」",
              Calls{"entry /apps/wechat.desktop"}},
             {"best entry",
              "code",
              {window(3, "Terminal", "xterm")},
              true,
              "已打开「Visual Studio Code」",
              Calls{"entry /apps/code.desktop"}},
             {"entry that cannot start", "code", {}, false, refuse("无法打开应用"), Calls{"entry /apps/code.desktop"}},
             {"program on the search path",
              "gedit",
              {},
              true,
              "已打开「gedit」",
              Calls{"find gedit", "program /bin/gedit"}},
             {"program by its key",
              "GEdit",
              {},
              true,
              "已打开「GEdit」",
              Calls{"find GEdit", "find gedit", "program /bin/gedit"}},
             {"program that cannot start",
              "gedit",
              {},
              false,
              refuse("本机找不到名为「gedit」的应用"),
              Calls{"find gedit", "program /bin/gedit"}},
             {"nothing by that name", "foo", {}, true, refuse("本机找不到名为「foo」的应用"), Calls{"find foo"}},
         }) {
        RecordingPlatform platform;
        platform.entries = installed;
        platform.windows = c.windows;
        platform.programs = {{"gedit", "/bin/gedit"}};
        platform.launches_succeed = c.launches_succeed;
        EXPECT_EQ(open_app_with(platform, c.name), c.answer) << c.label;
        EXPECT_EQ(platform.calls, c.calls) << c.label;
    }
}
