#include "app/desktop_choice.hpp"

#include "launch/linux_platform.hpp"
#include "platform/linux/x11/backend.hpp"

namespace velto::app {

std::shared_ptr<const DesktopChoice> choose_desktop() {
    return std::make_shared<const DesktopChoice>(std::make_unique<platform::x11::Backend>(),
                                                 std::make_unique<app_launch::LinuxLaunchPlatform>());
}

}  // namespace velto::app
