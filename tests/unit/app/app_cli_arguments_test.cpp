// Which arguments the program refuses, what it says about them, and the display GTK's option names.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/cli.hpp"

namespace {

std::string shown(const std::vector<std::string>& args) {
    std::string out;
    for (const auto& a : args) out += "[" + a + "]";
    return out;
}

}  // namespace

TEST(AppCliArguments, TheFirstArgumentNotOursIsNamed) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> unknown;
    };
    const std::vector<Case> cases = {
        {{"velto-hand"}, std::nullopt},
        {{"velto-hand", "-h"}, std::nullopt},
        {{"velto-hand", "-V"}, std::nullopt},
        {{"velto-hand", "--forget-local-login"}, std::nullopt},
        {{"velto-hand", "doctor"}, std::nullopt},
        {{"velto-hand", "--bogus"}, "--bogus"},
        {{"velto-hand", "-v"}, "-v"},  // only the capital one is the version
        {{"velto-hand", "help"}, "help"},
        {{"velto-hand", "%U"}, "%U"},
        {{"velto-hand", "--help=1"}, "--help=1"},  // no option of ours takes a value
        {{"velto-hand", "--forget-local-login=1"}, "--forget-local-login=1"},
        {{"velto-hand", "--Help"}, "--Help"},
        {{"velto-hand", "x", "doctor"}, "x"},
        {{"velto-hand", "doctor", "now"}, "now"},
        {{"velto-hand", "doctor", "doctor"}, "doctor"},
        {{"velto-hand", "--", "--help"}, "--help"},  // the program takes no operands
        {{"velto-hand", "--"}, std::nullopt},
        // GTK's, GDK's and session managers' own options, in both forms, pass.
        {{"velto-hand", "--display", ":3"}, std::nullopt},
        {{"velto-hand", "--display=:3", "--class=Velto", "--name", "v"}, std::nullopt},
        {{"velto-hand", "--sm-client-id", "10abc", "--sm-disable", "--g-fatal-warnings"}, std::nullopt},
        {{"velto-hand", "--gtk-module", "--bogus"}, std::nullopt},  // the module's name, whatever it looks like
        {{"velto-hand", "--display"}, std::nullopt},                // no value left: nothing to refuse
        {{"velto-hand", "--sync=1"}, "--sync=1"},                   // a flag takes no value
        {{"velto-hand", "--display", ":3", "stray"}, "stray"},
        {{"velto-hand", "--forget-local-login", "--bogus", "--also"}, "--bogus"},
    };
    for (const auto& c : cases) EXPECT_EQ(velto::app::unknown_argument(c.args), c.unknown) << shown(c.args);
}

TEST(AppCliArguments, TheLineNamesTheArgumentAndPointsAtHelp) {
    struct Case {
        std::string argument;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"--bogus", "velto-hand：未知选项 --bogus（用 velto-hand --help 查看用法）\n"},
        {"help", "velto-hand：多余的参数 help（用 velto-hand --help 查看用法）\n"},
        // A terminal never receives an escape sequence from an argument.
        {"--a\x1b[2Jb", "velto-hand：未知选项 --a?[2Jb（用 velto-hand --help 查看用法）\n"},
        {"\xff", "velto-hand：多余的参数 \xef\xbf\xbd（用 velto-hand --help 查看用法）\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(velto::app::unknown_argument_line(c.argument), c.line) << c.argument;
}

TEST(AppCliArguments, TheDisplayOptionInEitherForm) {
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> display;
    };
    const std::vector<Case> cases = {
        {{"velto-hand"}, std::nullopt},
        {{"velto-hand", "--display", ":3"}, ":3"},
        {{"velto-hand", "--display=:4"}, ":4"},
        {{"velto-hand", "--display=:4", "--display", ":5"}, ":5"},  // the last one, as GDK reads them
        {{"velto-hand", "--name", "--display"}, std::nullopt},      // a value, not the option
        {{"velto-hand", "--", "--display=:6"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(velto::app::display_option(c.args), c.display) << shown(c.args);
}

TEST(AppCliArguments, ShortFormsAskForInformation) {
    using velto::app::Action;
    EXPECT_EQ(velto::app::parse(std::vector<std::string>{"velto-hand", "-h"}), Action::ShowHelp);
    EXPECT_EQ(velto::app::parse(std::vector<std::string>{"velto-hand", "-V"}), Action::ShowVersion);
    EXPECT_EQ(velto::app::parse(std::vector<std::string>{"velto-hand", "--bogus", "-V"}), Action::ShowVersion);
    EXPECT_NE(velto::app::help_text().find("-h, --help"), std::string::npos);
    EXPECT_NE(velto::app::help_text().find("-V, --version"), std::string::npos);
}
