#include "main/choose_desktop.hpp"

#include <cstdlib>
#include <string_view>

#include "base/log.hpp"
#include "platform/linux/gio/linux_launch_platform.hpp"
#include "platform/linux/gnome/backend.hpp"
#include "platform/linux/wayland/backend.hpp"
#include "platform/linux/x11/backend.hpp"

namespace velto::app {

namespace {

namespace gnome = platform::gnome;

// What the session bus answers for this kind of session: on GNOME the compositor and, when it may be
// used, the portal; on another Wayland desktop the portal; nothing is asked for the others.
gnome::RouteFacts probe_bus(const platform::SessionFacts& facts) {
    switch (platform::decide_session(facts)) {
        case platform::SessionKind::GnomeWayland:
            return gnome::probe_route();
        case platform::SessionKind::WaylandWithoutWayIn:
            if (facts.wayland_globals) return gnome::probe_portal_route();
            break;
        case platform::SessionKind::X11:
        case platform::SessionKind::Wlroots:
            break;
    }
    return {};
}

}  // namespace

ChosenDesktop choose_desktop(const platform::SessionFacts& facts) {
    return choose_desktop(platform::WayInFacts{facts, probe_bus(facts)});
}

ChosenDesktop choose_desktop(const platform::WayInFacts& facts) {
    using platform::LinuxLaunchPlatform;
    using platform::WayIn;
    using platform::WindowSource;
    ChosenDesktop chosen;
    chosen.kind = platform::decide_session(facts.session);
    chosen.way_in = platform::decide_way_in(facts);
    const bool on_gnome = chosen.kind == platform::SessionKind::GnomeWayland;
    switch (chosen.way_in) {
        case WayIn::X11:
            chosen.desktop = std::make_shared<const DesktopChoice>(
                std::make_unique<platform::x11::Backend>(), std::make_unique<LinuxLaunchPlatform>(WindowSource::X11));
            return chosen;
        case WayIn::Wlroots:
            chosen.desktop =
                std::make_shared<const DesktopChoice>(std::make_unique<platform::wayland::Backend>(),
                                                      std::make_unique<LinuxLaunchPlatform>(WindowSource::Wlroots));
            return chosen;
        case WayIn::Mutter:
        case WayIn::Portal: {
            const auto route = platform::bus_route(facts);
            const bool keeps = gnome::keeps_consent(facts.bus);
            chosen.gnome = platform::GnomePath{std::nullopt, gnome::route_summary(route, facts.bus)};
            chosen.tray_label = gnome::route_label(route, keeps);
            chosen.asks_consent = gnome::through_portal(route);
            chosen.desktop = std::make_shared<const DesktopChoice>(
                std::make_unique<gnome::Backend>(route, gnome::PortalSetup{facts.bus.portal_remote_desktop, on_gnome}),
                std::make_unique<LinuxLaunchPlatform>(on_gnome ? WindowSource::Gnome : WindowSource::Unlisted));
            return chosen;
        }
        case WayIn::None:
            break;
    }
    chosen.no_way_in = platform::no_way_in_sentence(facts);
    // The doctor's session line says what the bus answered: on GNOME the route's own words, elsewhere
    // the sentence every action fails with.
    if (on_gnome)
        chosen.gnome =
            platform::GnomePath{gnome::route_failure(facts.bus), gnome::route_summary(gnome::Route::None, facts.bus)};
    else if (facts.session.wayland_globals && platform::is_wayland(facts.session))
        chosen.gnome = platform::GnomePath{chosen.no_way_in, *chosen.no_way_in};
    chosen.desktop = std::make_shared<const DesktopChoice>(
        std::make_unique<platform::wayland::UnavailableBackend>(*chosen.no_way_in),
        std::make_unique<LinuxLaunchPlatform>(WindowSource::Unlisted));
    return chosen;
}

namespace {

// The desktop's own name for the log, the first of XDG_CURRENT_DESKTOP's list.
std::string desktop_name() {
    const char* names = std::getenv("XDG_CURRENT_DESKTOP");
    std::string first = names != nullptr ? std::string(names).substr(0, std::string_view(names).find(':')) : "";
    return first.empty() ? std::string("桌面门户") : first;
}

}  // namespace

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
    } else if (chosen.way_in == platform::WayIn::Portal) {
        logger.info("桌面会话：Wayland（{}）。{}", desktop_name(), chosen.gnome->summary);
    }
    return chosen;
}

}  // namespace velto::app
