// The web pages behind the sign-in: the workspace and the admin page.

#include "hub_sim/pages.hpp"
#include "hub_sim/state.hpp"

namespace hub_sim::internal {

namespace {

void root(State& s, const Req& req, Res& res, const Match&) {
    res.set_redirect(s.web_session(req) ? "/app" : "/login", 302);
}

void workspace(State& s, const Req& req, Res& res, const Match&) {
    auto session = s.web_session(req);
    if (!session) return res.set_redirect("/login", 302);
    std::vector<Hand> hands;
    {
        std::lock_guard lock(s.mu);
        hands = s.hands_of(session->email);
    }
    res.set_content(pages::workspace(session->email, hands), "text/html; charset=utf-8");
}

void admin(State& s, const Req& req, Res& res, const Match&) {
    auto session = s.web_session(req);
    if (!session) return res.set_redirect("/login", 302);
    std::lock_guard lock(s.mu);
    res.set_content(pages::admin(session->email, s.hand_list, s.ops), "text/html; charset=utf-8");
}

}  // namespace

void add_page_routes(Routes& routes) {
    routes.on("GET", "/", root);
    routes.on("GET", "/app(/.*)?", workspace);
    routes.on("GET", "/admin(/.*)?", admin);
}

}  // namespace hub_sim::internal
