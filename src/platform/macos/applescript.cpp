#include "platform/macos/applescript.hpp"

#include <vector>

#include "base/log.hpp"
#include "base/process.hpp"
#include "base/text.hpp"

namespace velto::macos {

namespace {

std::vector<std::string_view> message_lines(std::string_view message) {
    std::vector<std::string_view> lines;
    while (!message.empty()) {
        auto end = message.find('\n');
        std::string_view line = message.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        message.remove_prefix(end + 1);
    }
    return lines;
}

std::string quoted_message(std::string_view message) {
    auto lines = message_lines(message);
    // An empty message still needs a literal for the script to parse.
    if (lines.empty()) return apple_string("");
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += " & return & ";
        out += apple_string(lines[i]);
    }
    return out;
}

}  // namespace

std::string apple_string(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\')
            out += "\\\\";
        else if (c == '"')
            out += "\\\"";
        else
            out += c;
    }
    out += '"';
    return out;
}

std::string apple_script(std::string_view title, std::string_view message, std::span<const std::string> buttons,
                         std::string_view default_button) {
    std::string msg = quoted_message(message);
    std::string ttl = apple_string(title);
    std::string btns;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (i > 0) btns += ", ";
        btns += apple_string(buttons[i]);
    }
    std::string dialog = "set r to display dialog " + msg + " buttons {" + btns + "} default button " +
                         apple_string(default_button) + " with title " + ttl + " with icon caution";
    std::vector<std::string> lines = {
        "try",
        "  tell application \"System Events\"",
        "    activate",
        "    " + dialog,
        "    return button returned of r",
        "  end tell",
        "on error errMsg number errNum",
        "  if errNum is -128 then",
        "    return \"CANCEL\"",
        "  end if",
        "  try",
        "    " + dialog,
        "    return button returned of r",
        "  on error",
        "    try",
        "      display notification " + msg + " with title " + ttl,
        "    end try",
        "    return \"ERROR\"",
        "  end try",
        "end try",
    };
    std::string program;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) program += '\n';
        program += lines[i];
    }
    return program;
}

std::optional<std::string> read_answer(const ScriptOutcome& outcome) {
    std::string out = text::trimmed(text::to_valid_utf8(outcome.out));
    if (out == "CANCEL") return std::nullopt;
    auto log_failure = [&] {
        log::get(log::target::alert).warn("无法弹出对话框：{}", text::trimmed(text::to_valid_utf8(outcome.err)));
    };
    if (!outcome.exited_ok) {
        log_failure();
        return std::nullopt;
    }
    if (out.empty()) return std::nullopt;
    if (out == "ERROR") {
        log_failure();
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> ask_macos(std::string_view title, std::string_view message,
                                     std::span<const std::string> buttons, std::string_view default_button) {
    auto ran = process::run_capture("osascript", {"-e", apple_script(title, message, buttons, default_button)});
    if (!ran) return std::nullopt;
    return read_answer(
        ScriptOutcome{.exited_ok = ran->succeeded(), .out = std::move(ran->out), .err = std::move(ran->err)});
}

}  // namespace velto::macos
