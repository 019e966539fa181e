#include "frontend/window_hooks.hpp"

#include <fmt/format.h>

#include "base/log.hpp"
#include "base/text.hpp"
#include "frontend/page_scripts.hpp"
#include "frontend/url_policy.hpp"

namespace velto::frontend {

namespace {

namespace fe = event;

spdlog::logger& logger() {
    return log::get(log::target::frontend_window);
}

void emit(const EventSink& sink, FrontendEvent event) {
    if (sink) sink(std::move(event));
}

// Characters that would end the value or smuggle in attributes of their own. Checked byte by byte so
// that no unwiped copy of the secret is made: C0 controls, ";", DEL, and the C1 controls (U+0080..U+009F,
// encoded as 0xC2 0x80..0x9F); text that is not UTF-8 is refused too.
bool is_safe_cookie_value(std::string_view value) {
    if (!text::is_valid_utf8(value)) return false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        auto c = static_cast<unsigned char>(value[i]);
        if (c < 0x20 || c == ';' || c == 0x7F) return false;
        if (c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) <= 0x9F) return false;
    }
    return true;
}

std::string cookie_attributes(const HubUrl& hub_url, long max_age) {
    return fmt::format("; Path=/; Max-Age={}; HttpOnly; SameSite=Lax{}", max_age,
                       session_cookie_secure(hub_url) ? "; Secure" : "");
}

}  // namespace

bool decide_and_emit(const HubUrl& hub_url, std::string_view target, bool signed_in, const EventSink& sink) {
    auto decision = decide_navigation(hub_url, target, signed_in);
    switch (decision.kind) {
        case NavDecision::Kind::Allow:
            return true;
        case NavDecision::Kind::Block:
            logger().info("已拦截后台管理或不受支持的地址");
            return false;
        case NavDecision::Kind::Redirect:
            emit(sink, fe::LoadUrl{std::move(decision.url)});
            return false;
        case NavDecision::Kind::OpenExternal:
            emit(sink, fe::OpenExternal{std::move(decision.url)});
            return false;
    }
    return false;
}

bool handle_new_window(const HubUrl& hub_url, std::string_view target, bool signed_in, const EventSink& sink) {
    auto decision = decide_new_window(hub_url, target, signed_in);
    switch (decision.kind) {
        case NavDecision::Kind::Redirect:
            emit(sink, fe::LoadUrl{std::move(decision.url)});
            break;
        case NavDecision::Kind::OpenExternal:
            emit(sink, fe::OpenExternal{std::move(decision.url)});
            break;
        case NavDecision::Kind::Block:
            logger().info("已拦截在新窗口打开后台管理或不受支持的地址");
            break;
        case NavDecision::Kind::Allow:
            break;
    }
    return false;
}

void handle_script_message(std::string_view message, const EventSink& sink) {
    if (is_install_update_ipc(message)) {
        emit(sink, fe::InstallUpdateRequested{});
    } else if (is_logout_ipc(message)) {
        emit(sink, fe::LogoutRequested{});
    } else if (auto on = parse_fullscreen_changed_ipc(message)) {
        emit(sink, fe::FullscreenChanged{*on});
    }
}

bool session_cookie_secure(const HubUrl& hub_url) {
    return hub_url.is_https();
}

Result<WipedString> session_cookie_header(const HubUrl& hub_url, std::string_view value) {
    auto v = text::trim(value);
    if (v.empty() || !is_safe_cookie_value(v)) return fail("登录会话无效");
    WipedString header;
    std::string text;
    text.reserve(session_cookie_name.size() + v.size() + 96);
    text.append(session_cookie_name).append("=").append(v).append(cookie_attributes(hub_url, session_cookie_max_age));
    header = WipedString(std::move(text));
    return header;
}

WipedString expired_session_cookie_header(const HubUrl& hub_url) {
    return WipedString(std::string(session_cookie_name) + "=" + cookie_attributes(hub_url, 0));
}

std::optional<WipedString> pick_session_cookie(const std::vector<CookieEntry>& cookies) {
    for (const auto& cookie : cookies)
        if (cookie.name == session_cookie_name && !text::is_blank(cookie.value.view()))
            return WipedString(text::trim(cookie.value.view()));
    return std::nullopt;
}

}  // namespace velto::frontend
