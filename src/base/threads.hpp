#pragma once

#include <functional>
#include <string>

namespace velto::threads {

// Starts a detached thread carrying the given name (the kernel keeps its first 15 bytes).
// False when the thread could not be started.
bool spawn_detached(const std::string& name, std::function<void()> body);

}  // namespace velto::threads
