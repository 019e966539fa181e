#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "shell/startup.hpp"

int main(int argc, char** argv) {
    // The sync worker opens its own X connections for input and capture while GTK runs its own.
    // Those connections trap their own errors with a per-display hook, so no process-wide X error
    // handler is installed here: gtk_init would replace it with GDK's, which ignores other displays.
    XInitThreads();
    std::vector<std::string> args(argv, argv + argc);
    return velto::startup::run(args);
}
