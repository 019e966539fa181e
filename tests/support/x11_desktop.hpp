#pragma once
// The real X11 backend and Linux launcher, for desktop tests that drive the executor on a private Xvfb.

#include <memory>
#include <optional>

#include "desktop/executor.hpp"
#include "desktop/screen.hpp"
#include "platform/linux/gio/linux_launch_platform.hpp"
#include "platform/linux/x11/backend.hpp"

namespace velto::testing {

// One action through the executor, as a single-step operation runs it.
inline Sentence<desktop::ExecResult> execute_here(const desktop::Action& action) {
    platform::x11::Backend backend;
    platform::LinuxLaunchPlatform launcher;
    return desktop::execute(action, {backend, launcher});
}

inline Sentence<desktop::ScreenCapture> capture_display_here(std::optional<std::uint32_t> screen) {
    auto session = platform::x11::Backend().open_session();
    return desktop::capture_display(*session, screen);
}

inline Sentence<desktop::ScreenshotPng> capture_screen_here(std::optional<std::uint32_t> screen) {
    auto session = platform::x11::Backend().open_session();
    return desktop::capture_screen(*session, screen);
}

}  // namespace velto::testing
