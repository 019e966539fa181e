#pragma once
// The AppleScript dialog of a macOS build: the program text and its runner. Portable code; it only
// needs an `osascript` on PATH.

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velto::macos {

// Text as an AppleScript string literal.
std::string apple_string(std::string_view text);

// The AppleScript program that shows the dialog (System Events first, then the script itself,
// then a notification), answering the button, "CANCEL" or "ERROR".
std::string apple_script(std::string_view title, std::string_view message, std::span<const std::string> buttons,
                         std::string_view default_button);

// Runs the program with `osascript -e`; the chosen button, or none when cancelled, failed or empty.
std::optional<std::string> ask_macos(std::string_view title, std::string_view message,
                                     std::span<const std::string> buttons, std::string_view default_button);

// How a finished `osascript` run is read (logs the failures that deserve a line).
struct ScriptOutcome {
    bool exited_ok = false;
    std::string out;
    std::string err;
};
std::optional<std::string> read_answer(const ScriptOutcome& outcome);

}  // namespace velto::macos
