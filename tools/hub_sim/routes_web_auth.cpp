// Web sign-in and sessions: the login page and form, who is signed in, the browser session a Hand
// opens for itself, and the web sign-out.

#include "hub_sim/pages.hpp"
#include "hub_sim/state.hpp"

namespace hub_sim::internal {

namespace {

void me(State& s, const Req& req, Res& res, const Match&) {
    auto session = s.web_session(req);
    if (!session) return refuse(res, 401, "未登录");
    send_json(res, 200, {{"ok", true}, {"email", session->email}});
}

// A browser session for the Hand's own account, tied to the Hand.
void client_session(State& s, const Req& req, Res& res, const Match&) {
    std::lock_guard lock(s.mu);
    Hand* hand = s.bearer_hand(req);
    if (hand == nullptr) return refuse(res, 401, "令牌无效");
    std::string cookie = s.new_session(hand->email, hand->id);
    res.set_header("Set-Cookie", "velto_session=" + cookie + cookie_attributes);
    send_json(res, 200, {{"ok", true}});
}

void web_logout(State& s, const Req& req, Res& res, const Match&) {
    auto cookie = s.request_cookie(req);
    std::lock_guard lock(s.mu);
    WebSession* session = cookie ? s.session_by_cookie(*cookie) : nullptr;
    if (session == nullptr) return refuse(res, 401, "未登录");
    session->valid = false;
    res.set_header("Set-Cookie", "velto_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
    send_json(res, 200, {{"ok", true}});
}

void login_page(State&, const Req& req, Res& res, const Match&) {
    res.set_content(pages::login(req.has_param("error")), "text/html; charset=utf-8");
}

// Any password goes; an e-mail is required.
void login(State& s, const Req& req, Res& res, const Match&) {
    auto form = parse_form(req.body);
    std::string email = trim(form["email"]);
    if (email.empty()) return res.set_redirect("/login?error=1", 303);
    std::string cookie;
    {
        std::lock_guard lock(s.mu);
        cookie = s.new_session(email, std::nullopt);
    }
    res.set_header("Set-Cookie", "velto_session=" + cookie + cookie_attributes);
    res.set_redirect("/app", 303);
}

}  // namespace

void add_web_auth_routes(Routes& routes) {
    routes.on("GET", "/api/auth/me", me);
    routes.on("POST", "/api/hands/session", client_session);
    routes.on("POST", "/api/auth/logout", web_logout);
    routes.on("GET", "/login", login_page);
    routes.on("POST", "/login", login);
}

}  // namespace hub_sim::internal
