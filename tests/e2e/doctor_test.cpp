// `velto-hand doctor` as a user runs it: without a display, and under a private X server and session
// bus against the simulated Hub, with and without a tray host, and with a Hub that is not there.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <sstream>

#include "hub_sim/hub_sim.hpp"
#include "sni_watcher.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

constexpr const char* x_sentence = "请在 X11 桌面会话中运行";
constexpr const char* tray_sentence = "请安装并启用 AppIndicator/KStatusNotifierItem 扩展";
constexpr const char* hub_sentence = "无法连接 Hub：请检查网络和代理设置";

struct Outcome {
    std::optional<int> code;
    std::string output;
};

// Runs the doctor to its end; its output goes to a folder outside the temporary home.
Outcome run_doctor(const std::vector<std::string>& extra_env = {}) {
    TempDir out_dir;
    auto out = out_dir.path() / "doctor.out";
    auto child = ChildProcess::spawn({client_binary(), "doctor"}, extra_env, out);
    Outcome outcome{child.wait_for(20s), {}};
    outcome.output = read_file(out);
    return outcome;
}

// The line of one check, empty when it is missing.
std::string line_of(const std::string& output, const std::string& name) {
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.find("  " + name + "：") != std::string::npos) return line;
    return {};
}

int count_lines_starting(const std::string& output, const std::string& mark) {
    std::istringstream in(output);
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.starts_with(mark) ? 1 : 0;
    return n;
}

}  // namespace

TEST(Doctor, WithoutADisplayItFailsTheXChecksAndWritesNothing) {
    TempHome home;
    ScopedEnv no_display("DISPLAY", std::nullopt), no_wayland("WAYLAND_DISPLAY", std::nullopt);
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    std::string hub = "http://127.0.0.1:" + std::to_string(closed_port());
    auto outcome = run_doctor({"VELTO_HUB_URL=" + hub});

    EXPECT_EQ(outcome.code, 1) << outcome.output;
    EXPECT_NE(line_of(outcome.output, "X 显示与 XTest").find("✗ 失败"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(x_sentence), std::string::npos) << outcome.output;
    // The checks after the display still ran.
    for (const char* name : {"显示器", "截屏", "系统托盘", "D-Bus 会话总线", "WebKitGTK", "Hub 地址", "Hub 连接",
                             "登录状态文件", "启用开关", "日志文件", "本机操作记录"})
        EXPECT_FALSE(line_of(outcome.output, name).empty()) << name << "\n" << outcome.output;
    EXPECT_NE(line_of(outcome.output, "Hub 地址").find("不存在，将使用默认地址 " + hub), std::string::npos)
        << outcome.output;
    EXPECT_TRUE(std::filesystem::is_empty(home.root())) << "no configuration, data or log file";
}

class DoctorOnADesktop : public ::testing::Test {
protected:
    TempHome home;
    ScopedEnv x11_session{"XDG_SESSION_TYPE", "x11"}, no_wayland{"WAYLAND_DISPLAY", std::nullopt};
    Xvfb xvfb{1280, 800};
    DbusSession bus;
    hub_sim::HubSim sim;

    void SetUp() override { ASSERT_TRUE(sim.start()); }
    void TearDown() override { sim.stop(); }

    void configure_hub(const std::string& url) { write_file(home.config_file(), "hub_url = \"" + url + "\"\n"); }
};

TEST_F(DoctorOnADesktop, EveryCheckPassesWithATrayHostAndTheHub) {
    SniWatcher watcher;
    configure_hub(sim.base_url());
    auto outcome = run_doctor();

    EXPECT_EQ(outcome.code, 0) << outcome.output;
    EXPECT_EQ(count_lines_starting(outcome.output, "✗"), 0) << outcome.output;
    EXPECT_EQ(count_lines_starting(outcome.output, "✓"), 15) << outcome.output;
    EXPECT_NE(line_of(outcome.output, "本机接管检测").find("已开启"), std::string::npos) << outcome.output;
    EXPECT_NE(line_of(outcome.output, "停止键").find("Ctrl+Alt+Pause：在任何窗口按下即暂停远程操控"), std::string::npos)
        << outcome.output;
    EXPECT_NE(
        line_of(outcome.output, "本机操作记录").find((home.root() / "state/velto-hand/operations.jsonl").string()),
        std::string::npos)
        << outcome.output;
    EXPECT_NE(line_of(outcome.output, "系统托盘").find("已登记"), std::string::npos) << outcome.output;
    EXPECT_NE(line_of(outcome.output, "Hub 连接").find("有应答"), std::string::npos) << outcome.output;
    EXPECT_NE(line_of(outcome.output, "显示器").find("1280×800+0+0"), std::string::npos) << outcome.output;
    EXPECT_NE(line_of(outcome.output, "截屏").find("1280×800，用时"), std::string::npos) << outcome.output;
    EXPECT_NE(line_of(outcome.output, "Hub 地址").find(sim.base_url()), std::string::npos) << outcome.output;
    bool asked = false;
    for (const auto& r : sim.requests()) asked = asked || (r.method == "GET" && r.path == "/api/auth/me");
    EXPECT_TRUE(asked);
    EXPECT_FALSE(std::filesystem::exists(home.data_dir())) << "nothing written";
    EXPECT_FALSE(std::filesystem::exists(home.log_file()));
}

TEST_F(DoctorOnADesktop, TheTrayCheckFailsWithoutARegisteredHost) {
    SniWatcher watcher(false);
    configure_hub(sim.base_url());
    auto outcome = run_doctor();

    EXPECT_EQ(outcome.code, 1) << outcome.output;
    EXPECT_NE(line_of(outcome.output, "系统托盘").find("✗ 失败"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(tray_sentence), std::string::npos) << outcome.output;
    EXPECT_EQ(count_lines_starting(outcome.output, "✗"), 1) << outcome.output;
}

TEST_F(DoctorOnADesktop, TheHubCheckFailsWhenNothingAnswers) {
    SniWatcher watcher;
    configure_hub("http://127.0.0.1:" + std::to_string(closed_port()));
    auto started = std::chrono::steady_clock::now();
    auto outcome = run_doctor();

    EXPECT_EQ(outcome.code, 1) << outcome.output;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
    EXPECT_NE(line_of(outcome.output, "Hub 连接").find("✗ 失败"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find(hub_sentence), std::string::npos) << outcome.output;
    EXPECT_EQ(count_lines_starting(outcome.output, "✗"), 1) << outcome.output;
}

// Where the address comes from: none set (the placeholder fails without a request), the
// administrator's file (used while the user has none), the user's own file (wins).
TEST_F(DoctorOnADesktop, TheHubAddressFromEachPlaceAndThePlaceholderFails) {
    SniWatcher watcher;
    TempDir system_dir;
    ScopedEnv config_dirs("XDG_CONFIG_DIRS", (system_dir.path() / "none").string() + ":" + system_dir.path().string());

    auto outcome = run_doctor();
    EXPECT_EQ(outcome.code, 1) << outcome.output;
    EXPECT_NE(line_of(outcome.output, "Hub 地址").find("✗ 失败"), std::string::npos) << outcome.output;
    EXPECT_NE(line_of(outcome.output, "Hub 地址").find("占位地址"), std::string::npos) << outcome.output;
    EXPECT_NE(outcome.output.find("/etc/xdg/velto-hand/config.toml"), std::string::npos) << outcome.output;
    EXPECT_EQ(line_of(outcome.output, "Hub 连接"), "") << outcome.output;

    write_file(system_dir.path() / "velto-hand" / "config.toml", "hub_url = \"" + sim.base_url() + "/\"\n");
    outcome = run_doctor();
    EXPECT_EQ(outcome.code, 0) << outcome.output;
    EXPECT_NE(line_of(outcome.output, "Hub 地址").find("系统级配置"), std::string::npos) << outcome.output;
    EXPECT_NE(line_of(outcome.output, "Hub 连接").find("有应答"), std::string::npos) << outcome.output;
    EXPECT_FALSE(std::filesystem::exists(home.config_file())) << "the doctor writes nothing";

    configure_hub("http://127.0.0.1:" + std::to_string(closed_port()));
    outcome = run_doctor();
    EXPECT_EQ(outcome.code, 1) << outcome.output;
    EXPECT_NE(line_of(outcome.output, "Hub 连接").find("✗ 失败"), std::string::npos) << outcome.output;
}
