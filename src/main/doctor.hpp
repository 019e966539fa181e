#pragma once
// `velto-hand doctor`: runs every check of what the client needs and prints the report. Touches no
// lock and writes no file: configuration, sign-in and settings are only read.

#include <cstdio>

namespace velto::main_doctor {

// Writes the report to out; 0 when the client can do its job, 1 otherwise.
int run(std::FILE* out);

}  // namespace velto::main_doctor
