// The real binary's informational options: answered without a display, a configuration or a data
// folder, and without leaving a single file behind.
#include "app/cli.hpp"

#include <gtest/gtest.h>

#include "hub_sim/hub_sim.hpp"
#include "test_env.hpp"

using namespace velto::testing;

namespace {

struct Run {
    std::optional<int> code;
    std::string output;
};

Run run_binary(const std::vector<std::string>& args, const std::filesystem::path& out) {
    std::vector<std::string> argv = {client_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = ChildProcess::spawn(argv, {"NO_COLOR=1"}, out);
    auto code = child.wait_for(std::chrono::seconds(20));
    return {code, read_file(out)};
}

}  // namespace

TEST(Cli, HelpAndVersionAnswerWithoutDisplayAndLeaveTheHomeEmpty) {
    TempHome home;  // HOME and every XDG folder point inside this empty folder
    ScopedEnv no_display("DISPLAY", std::nullopt);
    ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
    TempDir outputs;  // kept apart so that the home stays empty

    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"--version"}, velto::app::version_text()},
        {{"--help"}, velto::app::help_text()},
        {{"--forget-local-login", "--help"}, velto::app::help_text()},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto run = run_binary(c.args, outputs.path() / ("out" + std::to_string(n++) + ".txt"));
        EXPECT_EQ(run.code, 0) << c.args.front();
        EXPECT_EQ(run.output, c.expected) << c.args.front();  // stdout and stderr together: nothing else
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.root()), {}), 0) << "files left in the home";
}

TEST(Cli, AFailedWriteOfTheHelpExitsOne) {
    TempHome home;
    ScopedEnv no_display("DISPLAY", std::nullopt);
    auto child = ChildProcess::spawn({client_binary(), "--help"}, {}, std::filesystem::path("/dev/full"));
    EXPECT_EQ(child.wait_for(std::chrono::seconds(20)), 1);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.root()), {}), 0);
}

TEST(Cli, ArgumentsNotOursExitTwoWithOneLineAndTouchNothing) {
    TempHome home;
    ScopedEnv no_display("DISPLAY", std::nullopt);
    ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
    hub_sim::HubSim hub;
    ASSERT_TRUE(hub.start());
    ScopedEnv hub_url("VELTO_HUB_URL", hub.base_url());
    TempDir outputs;

    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    };
    const auto refused = [](std::string_view what, std::string_view arg) {
        return "velto-hand：" + std::string(what) + " " + std::string(arg) + "（用 velto-hand --help 查看用法）\n";
    };
    const std::vector<Case> cases = {
        {{"--bogus"}, 2, "", refused("未知选项", "--bogus")},
        {{"-v"}, 2, "", refused("未知选项", "-v")},
        {{"help"}, 2, "", refused("多余的参数", "help")},
        {{"--forget-local-login", "extra"}, 2, "", refused("多余的参数", "extra")},
        {{"doctor", "--bogus"}, 2, "", refused("未知选项", "--bogus")},
        {{"--display", ":0", "stray"}, 2, "", refused("多余的参数", "stray")},
        {{"-h"}, 0, velto::app::help_text(), ""},
        {{"-V"}, 0, velto::app::version_text(), ""},
        // beside a mistake, the information is not given: the mistake is named
        {{"--bogus", "-V"}, 2, "", refused("未知选项", "--bogus")},
        {{"-V", "--bogus"}, 2, "", refused("未知选项", "--bogus")},
        {{"--help", "extra"}, 2, "", refused("多余的参数", "extra")},
        {{"%U", "--version", "--help"}, 2, "", refused("多余的参数", "%U")},
    };
    int n = 0;
    for (const auto& c : cases) {
        auto out = outputs.path() / ("out" + std::to_string(n) + ".txt");
        auto err = outputs.path() / ("err" + std::to_string(n++) + ".txt");
        // Standard error apart from standard output, through the shell's redirection.
        std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\" 2>\"$VELTO_TEST_ERR\"", client_binary()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        auto child = ChildProcess::spawn(argv, {"NO_COLOR=1", "VELTO_TEST_ERR=" + err.string()}, out);
        EXPECT_EQ(child.wait_for(std::chrono::seconds(20)), c.code) << c.args.front();
        EXPECT_EQ(read_file(out), c.out) << c.args.front();
        EXPECT_EQ(read_file(err), c.err) << c.args.front();
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.root()), {}), 0) << "files left in the home";
    EXPECT_TRUE(hub.requests().empty()) << "the Hub was asked";
}
