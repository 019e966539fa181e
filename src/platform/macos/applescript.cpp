#include "platform/macos/applescript.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <vector>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"

extern char** environ;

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

// --- running osascript -------------------------------------------------------------------------

struct SpawnActions {
    posix_spawn_file_actions_t actions;
    SpawnActions() { posix_spawn_file_actions_init(&actions); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
};

// Runs the command, collecting both outputs; none when it cannot be started.
std::optional<ScriptOutcome> run_capturing(const std::vector<std::string>& argv) {
    std::array<UniqueFd, 2> out_pipe, err_pipe;
    for (auto* pipe : {&out_pipe, &err_pipe}) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
        (*pipe)[0].reset(fds[0]);
        (*pipe)[1].reset(fds[1]);
    }

    SpawnActions spawn;
    posix_spawn_file_actions_addopen(&spawn.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&spawn.actions, out_pipe[1].get(), 1);
    posix_spawn_file_actions_adddup2(&spawn.actions, err_pipe[1].get(), 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, args[0], &spawn.actions, nullptr, args.data(), environ) != 0) return std::nullopt;
    out_pipe[1].reset();
    err_pipe[1].reset();

    ScriptOutcome outcome;
    std::array<pollfd, 2> polls{{{out_pipe[0].get(), POLLIN, 0}, {err_pipe[0].get(), POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&outcome.out, &outcome.err};
    int open_streams = 2;
    while (open_streams > 0) {
        if (::poll(polls.data(), polls.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t i = 0; i < polls.size(); ++i) {
            if (polls[i].fd < 0 || polls[i].revents == 0) continue;
            char buffer[4096];
            ssize_t n = ::read(polls[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                polls[i].fd = -1;
                --open_streams;
            }
        }
    }
    int status = 0;
    pid_t waited = -1;
    do {
        waited = ::waitpid(pid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // An exit status that could not be read is no success.
    outcome.exited_ok = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return outcome;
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
    auto outcome = run_capturing({"osascript", "-e", apple_script(title, message, buttons, default_button)});
    if (!outcome) return std::nullopt;
    return read_answer(*outcome);
}

}  // namespace velto::macos
