#include "platform/linux/gnome/route.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cctype>
#include <vector>

namespace velto::platform::gnome {

namespace {

bool portal_offers(const RouteFacts& facts) {
    return portal_serves(portal_offer(facts));
}

constexpr std::string_view confirm_once = "每次启动 Velto 后的第一次操作需要在弹出的对话框中确认一次";
constexpr std::string_view confirm_for_good =
    "第一次操作需要在弹出的对话框中确认一次，桌面门户记住这次确认，以后启动不再询问";

std::string_view confirmation(const RouteFacts& facts) {
    return keeps_consent(facts) ? confirm_for_good : confirm_once;
}

}  // namespace

bool through_portal(Route route) {
    return route == Route::PortalRefused || route == Route::PortalAsked || route == Route::Portal;
}

bool keeps_consent(const RouteFacts& facts) {
    return facts.portal_remote_desktop >= consent_keeping_version;
}

Route decide_portal_route(const RouteFacts& facts) {
    return portal_offers(facts) ? Route::Portal : Route::None;
}

std::string portal_gap_words(const PortalOffer& offer) {
    const auto gaps = portal_gaps(offer);
    // At most one gap of each service: every combination is a phrase of its own, which a reader's
    // language has whole (a list joined here would reach the reader half translated).
    const std::string_view input = gaps.remote_desktop     ? "桌面门户没有提供远程桌面服务"
                                   : gaps.keyboard_pointer ? "桌面门户的远程桌面服务不能操控键盘和鼠标"
                                                           : "";
    const std::string_view screen = gaps.screen_cast ? "桌面门户没有提供屏幕录制服务"
                                    : gaps.monitors  ? "桌面门户的屏幕录制服务不能录制显示器画面"
                                                     : "";
    if (input.empty() || screen.empty()) return std::string(input.empty() ? screen : input);
    if (gaps.remote_desktop && gaps.screen_cast) return "桌面门户没有提供远程桌面和屏幕录制服务";
    if (gaps.remote_desktop) return "桌面门户没有提供远程桌面服务，桌面门户的屏幕录制服务不能录制显示器画面";
    if (gaps.screen_cast) return "桌面门户的远程桌面服务不能操控键盘和鼠标，桌面门户没有提供屏幕录制服务";
    return "桌面门户的远程桌面服务不能操控键盘和鼠标，桌面门户的屏幕录制服务不能录制显示器画面";
}

PortalOffer portal_offer(const RouteFacts& facts) {
    return {facts.portal_remote_desktop, facts.portal_screen_cast, facts.portal_device_types,
            facts.portal_source_types};
}

bool setting_asks_for_portal(const std::optional<std::string>& setting) {
    if (!setting) return false;
    std::string value;
    for (char c : *setting)
        if (!std::isspace(static_cast<unsigned char>(c)))
            value.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    return value == "portal";
}

Route decide_route(const RouteFacts& facts) {
    if (setting_asks_for_portal(facts.setting)) return portal_offers(facts) ? Route::PortalAsked : Route::None;
    if (facts.direct == DirectAnswer::Usable) return Route::Direct;
    const bool turned_away = facts.direct == DirectAnswer::Refused || facts.direct == DirectAnswer::Missing;
    return turned_away && portal_offers(facts) ? Route::PortalRefused : Route::None;
}

std::string route_failure(const RouteFacts& facts) {
    if (decide_route(facts) != Route::None) return {};
    if (setting_asks_for_portal(facts.setting))
        return fmt::format("{}=portal 要求经由桌面门户操作，但桌面门户没有提供远程桌面和屏幕录制服务",
                           remote_setting_variable);
    const std::string reason =
        facts.direct_reason.empty() ? std::string("GNOME 桌面没有提供远程桌面接口") : facts.direct_reason;
    if (facts.direct == DirectAnswer::Failed) return reason;
    return fmt::format("{}，桌面门户也没有提供远程桌面和屏幕录制服务", reason);
}

std::string route_summary(Route route, const RouteFacts& facts) {
    switch (route) {
        case Route::Direct:
            return "GNOME 桌面：经由 GNOME 的远程桌面与屏幕录制接口直接操作，无需每次确认";
        case Route::PortalRefused:
            return fmt::format("GNOME 桌面：GNOME 不允许直接使用它的远程桌面接口（{}），改为经由桌面门户操作；{}",
                               facts.direct_reason, confirmation(facts));
        case Route::PortalAsked:
            return fmt::format("GNOME 桌面：按设置 {}=portal 经由桌面门户操作；{}", remote_setting_variable,
                               confirmation(facts));
        case Route::Portal:
            return fmt::format("经由桌面门户的远程桌面与屏幕录制服务操作；{}", confirmation(facts));
        case Route::None:
            break;
    }
    return fmt::format("{}，无法操控键盘鼠标和读取屏幕", route_failure(facts));
}

std::string route_label(Route route, bool keeps) {
    const std::string_view when = keeps ? "（首次使用需确认）" : "（每次启动需确认）";
    switch (route) {
        case Route::Direct:
            return "GNOME 远程桌面接口";
        case Route::PortalRefused:
        case Route::PortalAsked:
            return fmt::format("GNOME 桌面门户{}", when);
        case Route::Portal:
            return fmt::format("桌面门户{}", when);
        case Route::None:
            break;
    }
    return {};
}

}  // namespace velto::platform::gnome
