// The real binary started from a terminal: colour reaches the terminal, never the log file.
#include <gtest/gtest.h>

#include "test_env.hpp"

using namespace velto::testing;

TEST(LogTerminal, AStartFromATerminalLeavesNoEscapeInTheLogFile) {
    TempHome home;
    ScopedEnv no_display("DISPLAY", std::nullopt);
    ScopedEnv no_colour("NO_COLOR", std::nullopt);
    // A configuration that stops the start: its error is logged, as a line and as a bare line.
    write_file(home.config_file(), "hub_url = \"ftp://x\"\n");
    TempDir outputs;
    const auto out = outputs.path() / "terminal.txt";
    const std::string binary = client_binary();
    // script(1) gives the program a pseudo-terminal as its standard input, output and error.
    auto child = ChildProcess::spawn({"script", "-qec", binary, "/dev/null"}, {"TERM=xterm"}, out);
    EXPECT_EQ(child.wait_for(std::chrono::seconds(30)), 1);

    const std::string terminal = read_file(out);
    EXPECT_NE(terminal.find("\x1b["), std::string::npos) << terminal;
    const std::string log = read_file(home.log_file());
    EXPECT_NE(log.find("Hub 地址须以 https:// 或 http:// 开头"), std::string::npos) << log;
    EXPECT_NE(log.find("退出（退出码 1）：配置文件无法读取"), std::string::npos) << log;
    EXPECT_EQ(log.find('\x1b'), std::string::npos) << log;
}

TEST(LogTerminal, ALogFileThatCannotBeOpenedIsSaidOnStandardError) {
    TempHome home;
    ScopedEnv no_display("DISPLAY", std::nullopt);
    write_file(home.config_file(), "hub_url = \"ftp://x\"\n");
    // A log path planted as a symlink is never written through: the start says so where it can.
    TempDir elsewhere;
    std::filesystem::create_directories(home.log_file().parent_path());
    std::filesystem::create_symlink(elsewhere.path() / "target.log", home.log_file());
    TempDir outputs;
    const auto out = outputs.path() / "stderr.txt";
    const std::string binary = client_binary();
    auto child = ChildProcess::spawn({binary}, {"NO_COLOR=1"}, out);
    EXPECT_EQ(child.wait_for(std::chrono::seconds(30)), 1);

    const std::string said = read_file(out);
    EXPECT_NE(said.find("无法打开日志文件 " + home.log_file().string()), std::string::npos) << said;
    EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "target.log"));
}
