#pragma once
// Starting other programs directly (never through a shell, so no argument is ever interpreted).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace velto::process {

// Starts the program with the arguments in its own session, with standard input from /dev/null,
// default signal handling and no descriptor of ours beyond standard output and error. It is not
// waited for; a background thread reaps it.
Result<void> spawn_detached(const std::filesystem::path& program, const std::vector<std::string>& args);

// What a finished program wrote and how it ended.
struct Captured {
    std::string out;
    std::string err;
    std::optional<int> exit_code;  // none when it ended by a signal or its status could not be read

    bool succeeded() const { return exit_code == 0; }
};

// Runs the program with the arguments and waits for it, collecting both outputs; standard input is
// /dev/null. A program name without a slash is looked up on PATH. Fails when it cannot be started.
Result<Captured> run_capture(const std::filesystem::path& program, const std::vector<std::string>& args);

}  // namespace velto::process
