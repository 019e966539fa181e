#include <string>
#include <vector>

#include "shell/startup.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    return velto::startup::run(args);
}
