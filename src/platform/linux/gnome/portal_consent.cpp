#include "platform/linux/gnome/portal_consent.hpp"

namespace velto::platform::gnome {

namespace {

constexpr std::uint32_t device_keyboard = 1, device_pointer = 2;
constexpr std::uint32_t source_monitor = 1;

}  // namespace

PortalGaps portal_gaps(const PortalOffer& offer) {
    PortalGaps gaps;
    gaps.remote_desktop = offer.remote_desktop == 0;
    gaps.keyboard_pointer =
        !gaps.remote_desktop && offer.device_types &&
        (*offer.device_types & (device_keyboard | device_pointer)) != (device_keyboard | device_pointer);
    gaps.screen_cast = offer.screen_cast == 0;
    gaps.monitors = !gaps.screen_cast && offer.source_types && (*offer.source_types & source_monitor) == 0;
    return gaps;
}

bool portal_serves(const PortalOffer& offer) {
    return !portal_gaps(offer).any();
}

ConsentPlan plan_consent(std::uint32_t remote_desktop_version, const std::optional<std::string>& stored_token) {
    if (remote_desktop_version < consent_keeping_version) return {};
    return {true, stored_token};
}

AfterOpen after_open(const ConsentPlan& plan, const std::optional<PortalRefusal>& refusal,
                     const std::optional<std::string>& new_token) {
    using Token = AfterOpen::Token;
    if (!plan.persist) return {plan.restore_token ? Token::Forget : Token::Keep, std::nullopt, false};
    if (!refusal) {
        if (new_token) return {Token::Store, new_token, false};
        return {Token::Forget, std::nullopt, false};
    }
    if (!plan.restore_token) return {};
    return {Token::Forget, std::nullopt, !refusal->by_user};
}

}  // namespace velto::platform::gnome
