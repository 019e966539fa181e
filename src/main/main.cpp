#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/cli.hpp"
#include "base/i18n.hpp"
#include "main/doctor.hpp"
#include "main/startup.hpp"
#include "platform/linux/x11/display.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // Everything printed or shown from here on follows the reader's language.
    std::error_code ec;
    velto::i18n::init(velto::i18n::catalogue_dir(std::filesystem::read_symlink("/proc/self/exe", ec)));
    // --help and --version answer before any display, log file or configuration is opened.
    if (auto code = velto::app::answer_informational(args, stdout)) return *code;
    // A mistyped option ends here too, before anything is opened or created.
    if (auto unknown = velto::app::unknown_argument(args)) {
        std::fputs(velto::app::unknown_argument_line(*unknown).c_str(), stderr);
        return velto::app::usage_exit_code;
    }
    // GTK's own --display: every X connection of ours (GTK's and the backend's) reads DISPLAY.
    if (auto display = velto::app::display_option(args)) ::setenv("DISPLAY", display->c_str(), 1);
    // The doctor only looks: it runs before the log file, the lock or the configuration is touched.
    if (velto::app::parse(args) == velto::app::Action::Doctor) return velto::main_doctor::run(stdout);
    // The sync worker opens its own X connections for input and capture while GTK runs its own.
    // Those connections trap their own errors with a per-display hook, so no process-wide X error
    // handler is installed here: gtk_init would replace it with GDK's, which ignores other displays.
    velto::platform::x11::enable_threads();
    // WebKit's system memory monitor wakes this process about once a second for its whole life, most of
    // its idle CPU in the tray; each web process still watches its own memory, and the web view is let
    // go while the window is hidden. Set before any thread starts; a value the user set is kept.
    ::setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", 0);
    return velto::startup::run(args);
}
