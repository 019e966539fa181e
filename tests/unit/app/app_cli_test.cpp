#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "app/cli.hpp"

using velto::app::Action;

namespace {

struct Case {
    std::vector<std::string> args;
    Action expected;
};

std::string read_back(std::FILE* file) {
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

TEST(AppCli, ArgumentListsGiveTheirAction) {
    const std::vector<Case> cases = {
        {{"velto-hand"}, Action::Run},
        {{}, Action::Run},
        {{"velto-hand", "%U", "--unknown", "-v", "file:///x"}, Action::Run},  // launchers' own arguments
        {{"velto-hand", "--version"}, Action::ShowVersion},
        {{"velto-hand", "--help"}, Action::ShowHelp},
        {{"velto-hand", "x", "--help", "--version"}, Action::ShowHelp},  // the first one wins
        {{"velto-hand", "--version", "--help"}, Action::ShowVersion},
        {{"velto-hand", "--forget-local-login", "--help"}, Action::ShowHelp},  // information changes nothing
        {{"--help"}, Action::Run},                                             // the program path is no option
        {{"velto-hand", "--", "--help"}, Action::Run},
        {{"velto-hand", "--Help"}, Action::Run},
        {{"velto-hand", "--help=1"}, Action::Run},
        {{"velto-hand", "--version "}, Action::Run},
        {{"velto-hand", "--forget-local-login"}, Action::ForgetLocalLogin},
        {{"--forget-local-login"}, Action::ForgetLocalLogin},  // as before: any argument, the path included
        {{"velto-hand", "--", "--forget-local-login"}, Action::ForgetLocalLogin},
        {{"velto-hand", "--forget-local-login=1"}, Action::Run},
        {{"velto-hand", "--FORGET-LOCAL-LOGIN"}, Action::Run},
        {{"velto-hand", "doctor"}, Action::Doctor},
        {{"velto-hand", "doctor", "--forget-local-login"}, Action::Doctor},  // the doctor changes nothing
        {{"velto-hand", "doctor", "--help"}, Action::ShowHelp},
        {{"velto-hand", "x", "doctor"}, Action::Run},  // only as the first argument
        {{"doctor"}, Action::Run},
        {{"velto-hand", "Doctor"}, Action::Run},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.args) shown += "[" + a + "]";
        EXPECT_EQ(velto::app::parse(c.args), c.expected) << shown;
    }
}

TEST(AppCli, TextsNameTheVersionOptionsSubcommandAndFiles) {
    EXPECT_EQ(velto::app::version_text(), std::string("velto-hand ") + VELTO_CLIENT_VERSION + "\n");
    const std::string help = velto::app::help_text();
    for (const char* part : {"用法：velto-hand", "--version", "--help", "--forget-local-login", "doctor",
                             "$XDG_CONFIG_HOME/velto-hand/config.toml", "~/.config/velto-hand/config.toml",
                             "$XDG_DATA_HOME/velto-hand", "~/.local/share/velto-hand", "$XDG_STATE_HOME/velto-hand.log",
                             "~/.local/state/velto-hand.log", "Ctrl+Alt+Pause"})
        EXPECT_NE(help.find(part), std::string::npos) << part;
    EXPECT_EQ(help.back(), '\n');
}

TEST(AppCli, AnswersOnlyInformationalOptionsAndReportsAFailedWrite) {
    File out(std::tmpfile());
    ASSERT_TRUE(out);
    const std::vector<std::string> version = {"velto-hand", "--version"};
    EXPECT_EQ(velto::app::answer_informational(version, out.get()), 0);
    EXPECT_EQ(read_back(out.get()), velto::app::version_text());

    File other(std::tmpfile());
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"velto-hand"},
          {"velto-hand", "--forget-local-login"},
          // beside an argument the program does not take, no answer: the usage error (status 2) follows
          {"velto-hand", "--help", "extra"},
          {"velto-hand", "-V", "--bogus"},
          {"velto-hand", "--bogus", "--version"}}) {
        EXPECT_EQ(velto::app::answer_informational(args, other.get()), std::nullopt);
    }
    EXPECT_EQ(read_back(other.get()), "");

    File full(std::fopen("/dev/full", "w"));
    ASSERT_TRUE(full);
    const std::vector<std::string> help = {"velto-hand", "--help"};
    EXPECT_EQ(velto::app::answer_informational(help, full.get()), 1);
}
