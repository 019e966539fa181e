#include "main/choose_desktop.hpp"

#include "base/log.hpp"
#include "platform/linux/gio/linux_launch_platform.hpp"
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
            namespace gnome = platform::gnome;
            const auto facts = gnome::probe_route();
            const auto route = gnome::decide_route(facts);
            chosen.gnome = platform::GnomePath{
                route == gnome::Route::None ? std::optional(gnome::route_failure(facts)) : std::nullopt,
                gnome::route_summary(route, facts)};
            chosen.tray_label = gnome::route_label(route);
            chosen.asks_consent = route == gnome::Route::PortalRefused || route == gnome::Route::PortalAsked;
            if (route != gnome::Route::None) {
                chosen.desktop =
                    std::make_shared<const DesktopChoice>(std::make_unique<gnome::Backend>(route),
                                                          std::make_unique<LinuxLaunchPlatform>(WindowSource::Gnome));
                return chosen;
            }
            gnome_failure = *chosen.gnome->failure;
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
    return choose_desktop_at_start().desktop;
}

ChosenDesktop choose_desktop_at_start() {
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
    return chosen;
}

}  // namespace velto::app
