#pragma once
// Which desktop this client drives: the backend for input and capture and the launcher's platform,
// chosen once at start and shared by the start-up sync and the worker.

#include <memory>

#include "desktop/backend.hpp"
#include "desktop/executor.hpp"
#include "launch/launch_platform.hpp"

namespace velto::app {

class DesktopChoice {
public:
    DesktopChoice(std::unique_ptr<desktop::Backend> backend, std::unique_ptr<app_launch::LaunchPlatform> launcher)
        : backend_(std::move(backend)), launcher_(std::move(launcher)) {}

    desktop::Host host() const { return desktop::Host{*backend_, *launcher_}; }

private:
    std::unique_ptr<desktop::Backend> backend_;
    std::unique_ptr<app_launch::LaunchPlatform> launcher_;
};

}  // namespace velto::app
