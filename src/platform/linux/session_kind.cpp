#include "platform/linux/session_kind.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "base/text.hpp"
#include "platform/linux/wayland/connection.hpp"

namespace velto::platform {

namespace {

constexpr std::array<std::string_view, 3> wlroots_needs = {
    wayland::virtual_pointer_global, wayland::virtual_keyboard_global, wayland::screencopy_global};

bool present(const std::optional<std::string>& value) {
    return value && !text::is_blank(*value);
}

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME").
bool names_gnome(const std::optional<std::string>& desktops) {
    if (!desktops) return false;
    std::string_view rest(*desktops);
    while (!rest.empty()) {
        auto colon = rest.find(':');
        auto part = text::ascii_lower(text::trim(rest.substr(0, colon)));
        if (part == "gnome") return true;
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return false;
}

// The missing protocols as one phrase, which a reader's language has whole (a list joined here would
// reach the reader half translated); indexed by the missing ones, a bit each in the order of wlroots_needs.
constexpr std::array<std::string_view, 8> missing_phrases = {
    "",         "虚拟指针",           "虚拟键盘",           "虚拟指针和虚拟键盘",
    "屏幕拷贝", "虚拟指针和屏幕拷贝", "虚拟键盘和屏幕拷贝", "虚拟指针、虚拟键盘和屏幕拷贝"};

std::string what_of(std::span<const std::string_view> missing) {
    std::size_t index = 0;
    for (std::size_t i = 0; i < wlroots_needs.size(); ++i)
        if (std::find(missing.begin(), missing.end(), wlroots_needs[i]) != missing.end()) index |= 1u << i;
    return std::string(missing_phrases[index]);
}

}  // namespace

bool is_wayland(const SessionFacts& facts) {
    return present(facts.wayland_display) ||
           (facts.session_type && text::ascii_lower(text::trim(*facts.session_type)) == "wayland");
}

std::vector<std::string_view> missing_wlroots_globals(const SessionFacts& facts) {
    std::vector<std::string_view> missing;
    for (const auto global : wlroots_needs) {
        bool offered = facts.wayland_globals && std::find(facts.wayland_globals->begin(), facts.wayland_globals->end(),
                                                          global) != facts.wayland_globals->end();
        if (!offered) missing.push_back(global);
    }
    return missing;
}

SessionKind decide_session(const SessionFacts& facts) {
    if (!is_wayland(facts)) return SessionKind::X11;
    if (facts.wayland_globals && missing_wlroots_globals(facts).empty()) return SessionKind::Wlroots;
    if (facts.wayland_globals && names_gnome(facts.current_desktop)) return SessionKind::GnomeWayland;
    return SessionKind::WaylandWithoutWayIn;
}

WayIn decide_way_in(const WayInFacts& facts) {
    switch (decide_session(facts.session)) {
        case SessionKind::X11:
            return WayIn::X11;
        case SessionKind::Wlroots:
            return WayIn::Wlroots;
        case SessionKind::GnomeWayland:
        case SessionKind::WaylandWithoutWayIn:
            break;
    }
    switch (bus_route(facts)) {
        case gnome::Route::Direct:
            return WayIn::Mutter;
        case gnome::Route::PortalRefused:
        case gnome::Route::PortalAsked:
        case gnome::Route::Portal:
            return WayIn::Portal;
        case gnome::Route::None:
            break;
    }
    return WayIn::None;
}

gnome::Route bus_route(const WayInFacts& facts) {
    switch (decide_session(facts.session)) {
        case SessionKind::GnomeWayland:
            return gnome::decide_route(facts.bus);
        case SessionKind::WaylandWithoutWayIn:
            // A compositor that did not answer cannot tell where its monitors are.
            if (facts.session.wayland_globals) return gnome::decide_portal_route(facts.bus);
            break;
        case SessionKind::X11:
        case SessionKind::Wlroots:
            break;
    }
    return gnome::Route::None;
}

std::string no_way_in_sentence(const SessionFacts& facts, std::string_view bus_failure) {
    if (decide_session(facts) == SessionKind::GnomeWayland) {
        if (!bus_failure.empty()) return fmt::format("{}，无法代为操作", bus_failure);
        return "这个 GNOME 桌面没有提供远程桌面和屏幕录制接口（需要 Mutter 的 org.gnome.Mutter.RemoteDesktop 和 "
               "org.gnome.Mutter.ScreenCast，或桌面门户的远程桌面和屏幕录制服务），无法代为操作";
    }
    if (!facts.wayland_globals)
        return fmt::format("无法连接这个 Wayland 桌面（{}），无法代为操作", facts.wayland_failure);
    auto missing = missing_wlroots_globals(facts);
    if (missing.size() == wlroots_needs.size()) {
        if (bus_failure.empty() || bus_failure == "桌面门户没有提供远程桌面和屏幕录制服务")
            return "这个 Wayland 桌面没有提供远程输入和截屏接口（需要 wlroots 的虚拟指针、虚拟键盘和屏幕拷贝协议，"
                   "或桌面门户的远程桌面和屏幕录制服务），无法代为操作";
        return fmt::format("这个 Wayland 桌面没有提供 wlroots 的虚拟指针、虚拟键盘和屏幕拷贝协议，{}，无法代为操作",
                           bus_failure);
    }
    if (bus_failure.empty())
        return fmt::format("这个 Wayland 桌面缺少 wlroots 的{}协议，无法代为操作", what_of(missing));
    return fmt::format("这个 Wayland 桌面缺少 wlroots 的{}协议，{}，无法代为操作", what_of(missing), bus_failure);
}

std::string no_way_in_sentence(const WayInFacts& facts) {
    if (decide_session(facts.session) == SessionKind::GnomeWayland)
        return no_way_in_sentence(facts.session, gnome::route_failure(facts.bus));
    return no_way_in_sentence(facts.session, gnome::portal_gap_words(gnome::portal_offer(facts.bus)));
}

SessionFacts probe_session() {
    SessionFacts facts{env_value("WAYLAND_DISPLAY"),     env_value("DISPLAY"), env_value("XDG_SESSION_TYPE"),
                       env_value("XDG_CURRENT_DESKTOP"), std::nullopt,         {}};
    if (!is_wayland(facts)) return facts;
    auto globals = wayland::list_global_interfaces();
    if (globals)
        facts.wayland_globals = std::move(*globals);
    else
        facts.wayland_failure = globals.error();
    return facts;
}

doctor::Check judge_wayland_session(const SessionFacts& facts, const std::optional<GnomePath>& gnome) {
    const std::string name = "会话类型";
    switch (decide_session(facts)) {
        case SessionKind::Wlroots:
            return {
                name, doctor::Status::Ok,
                fmt::format("Wayland（{}），提供 wlroots 的虚拟指针、虚拟键盘和屏幕拷贝协议", wayland::display_name()),
                ""};
        case SessionKind::GnomeWayland:
            if (gnome && !gnome->failure)
                return {name, doctor::Status::Ok,
                        fmt::format("Wayland（{}）：{}", wayland::display_name(), gnome->summary), ""};
            return {name, doctor::Status::Fail,
                    fmt::format("Wayland（{}）：{}", wayland::display_name(),
                                gnome ? gnome->summary : no_way_in_sentence(facts)),
                    "请在登录界面改选 X11（Xorg）会话，或确认 GNOME 的远程桌面接口（Mutter 的 RemoteDesktop 和 "
                    "ScreenCast）或桌面门户的远程桌面服务在这个会话里可用。"};
        case SessionKind::WaylandWithoutWayIn:
            if (gnome && !gnome->failure)
                return {name, doctor::Status::Ok,
                        fmt::format("Wayland（{}）：{}", wayland::display_name(), gnome->summary), ""};
            return {name, doctor::Status::Fail,
                    fmt::format("Wayland（{}）：{}", wayland::display_name(),
                                gnome && gnome->failure ? *gnome->failure : no_way_in_sentence(facts)),
                    "请在登录界面改选 X11（Xorg）会话，或使用提供 wlroots 虚拟输入和屏幕拷贝协议的桌面（如 sway），"
                    "或提供桌面门户远程桌面服务的桌面（如 KDE Plasma）。"};
        case SessionKind::X11:
            break;
    }
    return {name, doctor::Status::Ok, "X11", ""};
}

}  // namespace velto::platform
