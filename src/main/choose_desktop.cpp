#include "main/choose_desktop.hpp"

#include "platform/linux/gio/launch_platform.hpp"
#include "platform/linux/x11/backend.hpp"

namespace velto::app {

std::shared_ptr<const DesktopChoice> choose_desktop() {
    return std::make_shared<const DesktopChoice>(std::make_unique<platform::x11::Backend>(),
                                                 std::make_unique<platform::LinuxLaunchPlatform>());
}

}  // namespace velto::app
