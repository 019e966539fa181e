#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "shell/startup.hpp"

int main(int argc, char** argv) {
    // The sync worker opens its own X connections for input and capture while GTK runs its own.
    XInitThreads();
    std::vector<std::string> args(argv, argv + argc);
    return velto::startup::run(args);
}
