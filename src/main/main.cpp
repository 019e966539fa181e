#include <cstdio>
#include <string>
#include <vector>

#include "app/cli.hpp"
#include "main/doctor.hpp"
#include "main/startup.hpp"
#include "platform/linux/x11/display.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // --help and --version answer before any display, log file or configuration is opened.
    if (auto code = velto::app::answer_informational(args, stdout)) return *code;
    // The doctor only looks: it runs before the log file, the lock or the configuration is touched.
    if (velto::app::parse(args) == velto::app::Action::Doctor) return velto::main_doctor::run(stdout);
    // The sync worker opens its own X connections for input and capture while GTK runs its own.
    // Those connections trap their own errors with a per-display hook, so no process-wide X error
    // handler is installed here: gtk_init would replace it with GDK's, which ignores other displays.
    velto::platform::x11::enable_threads();
    return velto::startup::run(args);
}
