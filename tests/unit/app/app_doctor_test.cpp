#include <gtest/gtest.h>

#include <vector>

#include "app/doctor.hpp"

using namespace velto::doctor;

namespace {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

TEST(AppDoctor, ExitCodeFailsOnlyOnAFailure) {
    const Check ok{"a", Status::Ok, "x", ""};
    const Check warning{"b", Status::Warn, "y", "z"};
    const Check failure{"c", Status::Fail, "w", "do this"};
    EXPECT_EQ(exit_code(std::vector<Check>{}), 0);
    EXPECT_EQ(exit_code(std::vector<Check>{ok, warning}), 0);
    EXPECT_EQ(exit_code(std::vector<Check>{ok, failure, warning}), 1);
}

TEST(AppDoctor, RenderGivesOneMarkedLinePerCheckAndTheAdviceUnderIt) {
    std::vector<Check> checks = {{"会话类型", Status::Ok, "X11", ""},
                                 {"系统托盘", Status::Fail, "没有宿主", "请启用扩展。"},
                                 {"启用开关", Status::Warn, "已暂停", ""}};
    std::string text = render(checks);
    EXPECT_EQ(text,
              "✓ 通过  会话类型：X11\n"
              "✗ 失败  系统托盘：没有宿主\n"
              "        → 请启用扩展。\n"
              "! 注意  启用开关：已暂停\n"
              "结果：1 项检查失败，请按上面的提示处理后再运行 velto-hand doctor。\n");
    checks.erase(checks.begin() + 1);
    EXPECT_TRUE(render(checks).ends_with("结果：客户端可以正常工作。\n"));
}

TEST(AppDoctor, SessionTypes) {
    struct Case {
        velto::desktop::SessionEnv env;
        std::optional<std::string> display;
        Status expected;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {{std::nullopt, "x11"}, ":0", Status::Ok, "X11"},
        {{std::nullopt, std::nullopt}, ":1", Status::Ok, "X11"},
        {{"wayland-0", "wayland"}, ":0", Status::Warn, "XWayland"},
        {{"wayland-0", "wayland"}, std::nullopt, Status::Fail, "没有可用的 X 显示"},
        {{std::nullopt, "x11"}, "", Status::Fail, "没有图形会话"},
    };
    for (const auto& c : cases) {
        auto check = judge_session(c.env, c.display);
        EXPECT_EQ(check.status, c.expected) << check.detail;
        EXPECT_TRUE(contains(check.detail, c.detail)) << check.detail;
        EXPECT_EQ(check.advice.empty(), c.expected == Status::Ok) << check.detail;
    }
}

TEST(AppDoctor, EveryFailureCarriesOneSentenceOfWhatToDo) {
    const std::vector<Check> failures = {
        judge_session({"wayland-0", "wayland"}, std::nullopt),
        judge_display(":9", std::string("无法连接")),
        judge_monitors(std::nullopt, "无法连接"),
        judge_monitors(std::vector<MonitorFact>{}, ""),
        judge_capture(std::nullopt, "无法读取"),
        judge_tray_host(TrayHost::NoWatcher, ""),
        judge_tray_host(TrayHost::NotRegistered, ""),
        judge_tray_host(TrayHost::NoBus, ""),
        judge_session_bus(std::nullopt, std::nullopt),
        judge_session_bus("unix:path=/x", std::string("refused")),
        judge_hub_config({"/c/config.toml", true, "", std::string("语法错误")}),
        judge_hub_reachable("http://127.0.0.1:9", {std::nullopt, "Connection refused", 3}),
        judge_session_file("/d/session.json", 0100644u),
    };
    for (const auto& check : failures) {
        EXPECT_EQ(check.status, Status::Fail) << check.name << "：" << check.detail;
        EXPECT_TRUE(check.advice.ends_with("。")) << check.name << "：" << check.advice;
    }
    for (auto host : {TrayHost::NoWatcher, TrayHost::NotRegistered})
        EXPECT_TRUE(contains(judge_tray_host(host, "").advice, "AppIndicator/KStatusNotifierItem"));
    EXPECT_TRUE(contains(judge_display(":9", std::string("x")).advice, "X11"));
}

TEST(AppDoctor, PassingChecksShowWhatWasMeasured) {
    std::vector<MonitorFact> two = {{"DP-1", 0, 0, 1920, 1080, true}, {"HDMI-1", 1920, -100, 1280, 1024, false}};
    const std::vector<std::pair<Check, std::string>> cases = {
        {judge_display(":99", std::nullopt), ":99，XTest 可用"},
        {judge_monitors(two, ""), "DP-1 1920×1080+0+0（主）；HDMI-1 1280×1024+1920-100"},
        {judge_capture(CaptureFact{1600, 900, 12}, ""), "1600×900，用时 12 ms"},
        {judge_tray_host(TrayHost::Registered, ""), "已登记"},
        {judge_session_bus("unix:path=/b", std::nullopt), "unix:path=/b"},
        {judge_webkit(2, 44, 1), "2.44.1"},
        {judge_hub_config({"/c/config.toml", false, "https://hub.example", std::nullopt}),
         "不存在，将使用默认地址 https://hub.example"},
        {judge_hub_config({"/c/config.toml", true, "http://h", std::nullopt}), "http://h（/c/config.toml）"},
        {judge_hub_reachable("http://h", {401L, "", 7}), "HTTP 401"},
        {judge_hub_reachable("http://h", {503L, "", 7}), "HTTP 503"},  // any answer shows the Hub is there
        {judge_session_file("/d/session.json", std::nullopt), "不存在"},
        {judge_session_file("/d/session.json", 0100600u), "权限 0600"},
        {judge_session_file("/d/session.json", 0100400u), "权限 0400"},
        {judge_enabled(true), "已启用"},
        {judge_log_file(std::string("/s/velto-hand.log")), "/s/velto-hand.log"},
        {judge_takeover_check(true), "已开启"},
        {judge_stop_key("Ctrl+Alt+Pause", std::nullopt), "Ctrl+Alt+Pause：在任何窗口按下即暂停远程操控"},
        {judge_operations_record(std::string("/s/velto-hand/operations.jsonl")), "/s/velto-hand/operations.jsonl"},
    };
    for (const auto& [check, detail] : cases) {
        EXPECT_EQ(check.status, Status::Ok) << check.name << "：" << check.detail;
        EXPECT_TRUE(contains(check.detail, detail)) << check.detail;
    }
    const MonitorFact plain{"X", 0, 0, 10, 10, false};
    EXPECT_EQ(judge_monitors(std::vector<MonitorFact>{plain}, "").status, Status::Ok);
    EXPECT_EQ(judge_monitors(std::vector<MonitorFact>{plain, plain}, "").status, Status::Warn);
    EXPECT_EQ(judge_enabled(false).status, Status::Warn);
    // A desktop whose pointer cannot be read works, without the stop on a person's takeover.
    EXPECT_EQ(judge_takeover_check(false).status, Status::Warn);
    EXPECT_TRUE(contains(judge_takeover_check(false).detail, "已关闭"));
    EXPECT_EQ(judge_operations_record(std::nullopt).status, Status::Warn);
    // Without the stop key the client still works: the switches pause it.
    auto no_key = judge_stop_key("Ctrl+Alt+Pause", std::string("Wayland 桌面没有可用的全局快捷键接口"));
    EXPECT_EQ(no_key.status, Status::Warn);
    EXPECT_EQ(no_key.detail, "不可用：Wayland 桌面没有可用的全局快捷键接口");
    EXPECT_FALSE(no_key.advice.empty());
    for (unsigned mode : {0100640u, 0100604u, 0100660u, 0100777u})
        EXPECT_EQ(judge_session_file("/d/session.json", mode).status, Status::Fail) << mode;
}
