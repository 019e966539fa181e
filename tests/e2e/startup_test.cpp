// The real binary's start-up: the option, the configuration failure path, a broken session file.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "test_env.hpp"

using namespace velto::testing;

namespace {

struct Run {
    int code = -1;
    std::string output;
};

// Runs the client to its end with the given extra environment; stderr and stdout go to one file.
Run run_client(const TempHome& home, std::vector<std::string> args, std::vector<std::string> env = {}) {
    auto out = home.root() / "out.txt";
    std::filesystem::remove(out);
    args.insert(args.begin(), client_binary());
    env.push_back("NO_COLOR=1");
    auto child = ChildProcess::spawn(args, env, out);
    auto code = child.wait_for(std::chrono::seconds(30));
    return {code.value_or(-1), read_file(out)};
}

int count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) ++n;
    return n;
}

}  // namespace

TEST(Startup, ForgetLocalLoginAnywhereClearsEverythingAndExitsZero) {
    TempHome home;
    write_file(home.data_dir() / "session.json", "{}");
    write_file(home.config_file(), "hub_url = \"ftp://broken\"\n");
    const auto record = home.root() / "state" / "velto-hand" / "operations.jsonl";
    write_file(record, "{}\n");
    // After other arguments too (a session manager's own option here; a stray word is refused).
    auto run = run_client(home, {"--sm-client-id", "other", "--forget-local-login"});
    EXPECT_EQ(run.code, 0);
    EXPECT_NE(run.output.find("已清理本地登录"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(home.data_dir()));
    EXPECT_FALSE(std::filesystem::exists(home.log_file()));
    EXPECT_FALSE(std::filesystem::exists(record.parent_path()));

    // A near miss is an unknown option: refused before anything is read or cleared.
    write_file(home.config_file(), "hub_url = \"https://hub.test\"\n");
    for (const char* near_miss : {"--forget-local-login=1", "--FORGET-LOCAL-LOGIN"}) {
        auto other = run_client(home, {near_miss}, {"VELTO_HUB_URL=ftp://x"});
        EXPECT_EQ(other.code, 2) << near_miss;
        EXPECT_EQ(other.output.find("已清理本地登录"), std::string::npos) << near_miss;
        EXPECT_NE(other.output.find(near_miss), std::string::npos) << near_miss;
        EXPECT_TRUE(std::filesystem::exists(home.config_file())) << near_miss;
    }
}

TEST(Startup, BrokenConfigurationExitsOneWithTheChainTwiceInTheLog) {
    TempHome home;
    write_file(home.config_file(), "hub_url = \"ftp://x\"\n");
    auto run = run_client(home, {});
    EXPECT_EQ(run.code, 1);
    const std::string message = "Hub 地址须以 https:// 或 http:// 开头";
    EXPECT_NE(run.output.find(message), std::string::npos);
    std::string log = read_file(home.log_file());
    EXPECT_EQ(count(log, message), 2);
    EXPECT_NE(log.find("\n" + message + "\n"), std::string::npos);  // once as a bare line
}

TEST(Startup, CorruptSessionStartsSignedOutAfterOneWarningAndLinesMatchTheFormat) {
    TempHome home;
    write_file(home.data_dir() / "session.json", R"({"hub_url":"https://hub.test","hand_token":"SECRET-TOKEN"})");
    auto run = run_client(home, {}, {"VELTO_HUB_URL=https://hub.test", "VELTO_HAND_NO_GUI=1"});
    EXPECT_EQ(count(run.output, "无法恢复登录态：本机会话文件已损坏"), 1);
    EXPECT_EQ(run.output.find("SECRET-TOKEN"), std::string::npos);
    std::string log = read_file(home.log_file());
    std::regex line(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{6}Z (ERROR| WARN| INFO|DEBUG|TRACE) .*$)");
    std::istringstream lines(log);
    int n = 0;
    for (std::string l; std::getline(lines, l); ++n) EXPECT_TRUE(std::regex_match(l, line)) << l;
    EXPECT_GE(n, 4);
    EXPECT_NE(log.find("Hub：https://hub.test"), std::string::npos);
}
