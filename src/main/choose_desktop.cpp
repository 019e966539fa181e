#include "main/choose_desktop.hpp"

#include "base/log.hpp"
#include "platform/linux/gio/launch_platform.hpp"
#include "platform/linux/gnome/backend.hpp"
#include "platform/linux/wayland/backend.hpp"
#include "platform/linux/x11/backend.hpp"

namespace velto::app {

ChosenDesktop choose_desktop(const platform::SessionFacts& facts) {
    using platform::LinuxLaunchPlatform;
    using platform::SessionKind;
    using platform::WindowSource;
    ChosenDesktop chosen;
    chosen.kind = platform::decide_session(facts);
    std::string gnome_failure;
    switch (chosen.kind) {
        case SessionKind::X11:
            chosen.desktop = std::make_shared<const DesktopChoice>(
                std::make_unique<platform::x11::Backend>(), std::make_unique<LinuxLaunchPlatform>(WindowSource::X11));
            return chosen;
        case SessionKind::Wlroots:
            chosen.desktop =
                std::make_shared<const DesktopChoice>(std::make_unique<platform::wayland::Backend>(),
                                                      std::make_unique<LinuxLaunchPlatform>(WindowSource::Wlroots));
            return chosen;
        case SessionKind::GnomeWayland: {
            auto available = platform::gnome::remote_desktop_available();
            chosen.gnome = platform::GnomePath{available ? std::nullopt : std::optional(available.error()),
                                               platform::gnome::path_summary(available)};
            if (available) {
                chosen.desktop =
                    std::make_shared<const DesktopChoice>(std::make_unique<platform::gnome::Backend>(),
                                                          std::make_unique<LinuxLaunchPlatform>(WindowSource::Gnome));
                return chosen;
            }
            gnome_failure = available.error();
            break;
        }
        case SessionKind::WaylandWithoutWayIn:
            break;
    }
    chosen.no_way_in = platform::no_way_in_sentence(facts, gnome_failure);
    chosen.desktop = std::make_shared<const DesktopChoice>(
        std::make_unique<platform::wayland::UnavailableBackend>(*chosen.no_way_in),
        std::make_unique<LinuxLaunchPlatform>(WindowSource::Unlisted));
    return chosen;
}

std::shared_ptr<const DesktopChoice> choose_desktop() {
    auto& logger = log::get(log::target::permissions);
    auto chosen = choose_desktop(platform::probe_session());
    if (chosen.no_way_in) {
        // Said once at start, as the permission check would: every desktop action then fails with it.
        logger.warn("{}", *chosen.no_way_in);
    } else if (chosen.kind == platform::SessionKind::Wlroots) {
        logger.info("桌面会话：Wayland（wlroots），通过虚拟指针、虚拟键盘和屏幕拷贝操作");
    } else if (chosen.kind == platform::SessionKind::GnomeWayland) {
        logger.info("桌面会话：Wayland（GNOME）。{}", chosen.gnome->summary);
    }
    return std::move(chosen.desktop);
}

}  // namespace velto::app
