#pragma once
// The command line: which of the program's few actions the arguments ask for, and the texts of the two
// informational options. Pure apart from answer_informational, which writes to the stream it is given.

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velto::app {

enum class Action {
    Run,               // the tray application
    ForgetLocalLogin,  // clears the stored sign-in and exits
    ShowVersion,
    ShowHelp,
    Doctor,  // checks what the client needs and reports; changes nothing
};

// args[0] is the program path. The first --help or --version before a "--" wins over everything else,
// so that asking for information never changes anything; then "doctor" as the first argument, which
// also changes nothing; --forget-local-login counts wherever it stands, the program path included.
Action parse(std::span<const std::string> args);

// The first argument the program does not take: an unknown option, an option of ours with a value
// attached, or a stray word. Nothing when every argument is one of ours or one of GTK's own display
// options (--display NAME, --class=NAME, ...), which launchers and session managers pass.
std::optional<std::string> unknown_argument(std::span<const std::string> args);
// The one line on standard error for it: names the argument and points at --help.
std::string unknown_argument_line(std::string_view argument);
inline constexpr int usage_exit_code = 2;

// The X display named with --display (either form), if any.
std::optional<std::string> display_option(std::span<const std::string> args);

// "velto-hand <version>\n".
std::string version_text();
// The short usage in Chinese: options, subcommand and the files the program uses.
std::string help_text();

// For --help and --version: writes the text to out and gives the exit code (1 when the text could not be
// written, e.g. to a closed or full stream). For every other action, and beside an argument the program
// does not take: nothing written, no value.
std::optional<int> answer_informational(std::span<const std::string> args, std::FILE* out);

}  // namespace velto::app
