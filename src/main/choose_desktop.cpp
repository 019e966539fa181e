#include "main/choose_desktop.hpp"

#include "base/log.hpp"
#include "platform/linux/gio/launch_platform.hpp"
#include "platform/linux/session_kind.hpp"
#include "platform/linux/wayland/backend.hpp"
#include "platform/linux/x11/backend.hpp"

namespace velto::app {

std::shared_ptr<const DesktopChoice> choose_desktop() {
    using platform::LinuxLaunchPlatform;
    using platform::SessionKind;
    using platform::WindowSource;
    auto& logger = log::get(log::target::permissions);
    auto facts = platform::probe_session();
    switch (platform::decide_session(facts)) {
        case SessionKind::X11:
            return std::make_shared<const DesktopChoice>(std::make_unique<platform::x11::Backend>(),
                                                         std::make_unique<LinuxLaunchPlatform>(WindowSource::X11));
        case SessionKind::Wlroots:
            logger.info("桌面会话：Wayland（wlroots），通过虚拟指针、虚拟键盘和屏幕拷贝操作");
            return std::make_shared<const DesktopChoice>(std::make_unique<platform::wayland::Backend>(),
                                                         std::make_unique<LinuxLaunchPlatform>(WindowSource::Wlroots));
        case SessionKind::GnomeWayland:
        case SessionKind::WaylandWithoutWayIn:
            break;
    }
    // Said once at start, as the permission check would: every desktop action then fails with it.
    auto sentence = platform::no_way_in_sentence(facts);
    logger.warn("{}", sentence);
    return std::make_shared<const DesktopChoice>(std::make_unique<platform::wayland::UnavailableBackend>(sentence),
                                                 std::make_unique<LinuxLaunchPlatform>(WindowSource::Unlisted));
}

}  // namespace velto::app
