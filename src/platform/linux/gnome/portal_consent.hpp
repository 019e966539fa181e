#pragma once
// What the desktop portal offers for operating this desktop, and how the user's consent is kept
// across starts. Pure: the portal's answers and the stored token come in as facts.
//
// The RemoteDesktop portal keeps a consent from version 2 on (persist_mode and restore_token in
// SelectDevices, a new restore_token in Start's answer; xdg-desktop-portal 1.17 and later). Version 1
// (Debian 12's xdg-desktop-portal 1.16) keeps nothing: the dialog shows at the first operation after
// each start, and the session is kept until the process ends.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace velto::platform::gnome {

// The portal's interfaces as it announces them; a version of 0 when it does not offer the interface,
// none for a property it did not answer.
struct PortalOffer {
    std::uint32_t remote_desktop = 0;
    std::uint32_t screen_cast = 0;
    std::optional<std::uint32_t> device_types;  // RemoteDesktop's AvailableDeviceTypes
    std::optional<std::uint32_t> source_types;  // ScreenCast's AvailableSourceTypes
};

// What an offer lacks for operating the desktop: remote desktop with keyboard and pointer, and screen
// cast of monitors. A property the portal did not answer is not held against it (Start says then).
struct PortalGaps {
    bool remote_desktop = false;  // no remote desktop at all
    bool keyboard_pointer = false;
    bool screen_cast = false;  // no screen cast at all
    bool monitors = false;
    bool any() const { return remote_desktop || keyboard_pointer || screen_cast || monitors; }
};
PortalGaps portal_gaps(const PortalOffer& offer);
bool portal_serves(const PortalOffer& offer);

// The version of the RemoteDesktop portal from which it keeps a consent.
inline constexpr std::uint32_t consent_keeping_version = 2;

// How a session asks for the user's consent.
struct ConsentPlan {
    bool persist = false;                      // ask the portal to keep the consent until the user revokes it
    std::optional<std::string> restore_token;  // the kept consent of an earlier start
};

// A stored token is used only where the portal can keep a consent.
ConsentPlan plan_consent(std::uint32_t remote_desktop_version, const std::optional<std::string>& stored_token);

// Why a portal session did not open: the user's sentence, and whether it was the user's own answer
// in the dialog (cancelled), not the portal's.
struct PortalRefusal {
    std::string sentence;
    bool by_user = false;
};

// What becomes of the stored token after an attempt to open the session.
struct AfterOpen {
    enum class Token { Keep, Store, Forget } token = Token::Keep;
    std::optional<std::string> store;  // with Token::Store
    bool ask_again_fresh = false;      // open once more without a token: a fresh consent
};

// Opened: the portal's new token replaces the stored one (tokens serve once); no new token forgets it.
// Failed with a token the user did not refuse: the portal turned the token down, so the consent is
// asked afresh once. Refused by the user: the kept consent is forgotten too.
AfterOpen after_open(const ConsentPlan& plan, const std::optional<PortalRefusal>& refusal,
                     const std::optional<std::string>& new_token);

// Where the token of the kept consent lives between starts.
struct TokenStore {
    std::function<std::optional<std::string>()> load;
    std::function<void(const std::string&)> save;
    std::function<void()> forget;
};

// Opens a portal session with the kept consent where the portal can keep one, stores what the portal
// hands back, and asks afresh once when the portal turns the kept consent down.
template <class Session>
std::expected<Session, PortalRefusal> open_with_kept_consent(
    std::uint32_t remote_desktop_version, const TokenStore& tokens,
    const std::function<std::expected<Session, PortalRefusal>(const ConsentPlan&)>& open,
    const std::function<std::optional<std::string>(const Session&)>& token_of) {
    const bool keeps = remote_desktop_version >= consent_keeping_version;
    ConsentPlan plan = plan_consent(remote_desktop_version, keeps ? tokens.load() : std::nullopt);
    for (;;) {
        auto opened = open(plan);
        const auto after = after_open(plan, opened ? std::nullopt : std::optional(opened.error()),
                                      opened ? token_of(*opened) : std::nullopt);
        if (after.token == AfterOpen::Token::Store) tokens.save(*after.store);
        if (after.token == AfterOpen::Token::Forget) tokens.forget();
        if (!after.ask_again_fresh) return opened;
        plan.restore_token.reset();
    }
}

}  // namespace velto::platform::gnome
