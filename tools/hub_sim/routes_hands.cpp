// The Hands: registration by a signed-in browser session, the heartbeat, the Hand signing itself
// out, and the admin taking a Hand offline.

#include "hub_sim/state.hpp"

namespace hub_sim::internal {

namespace {

void register_hand(State& s, const Req& req, Res& res, const Match&) {
    auto cookie = s.request_cookie(req);
    auto body = s.json_body(req, res);
    std::lock_guard lock(s.mu);
    WebSession* session = cookie ? s.session_by_cookie(*cookie) : nullptr;
    if (session == nullptr) return refuse(res, 401, "登录已过期");
    if (!body) return;
    for (const char* key : {"machine_id", "device_name", "os", "version"})
        if (!has_string(*body, key)) return refuse(res, 400, std::string("缺少字段 ") + key);
    Hand& hand = s.register_locked(session->email, (*body)["machine_id"], (*body)["device_name"], (*body)["os"],
                                   (*body)["version"]);
    send_json(res, 200, {{"ok", true}, {"hand_id", hand.id}, {"token", hand.token}});
}

void heartbeat(State& s, const Req& req, Res& res, const Match&) {
    std::lock_guard lock(s.mu);
    Hand* hand = s.bearer_hand(req);
    if (hand == nullptr) return refuse(res, 401, "令牌无效");
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !has_string(body, "version") || !has_bool(body, "online") || !has_bool(body, "enabled"))
        return refuse(res, 400, "请求格式错误");
    hand->version = body["version"];
    hand->online = body["online"];
    hand->enabled = body["enabled"];
    ++hand->heartbeats;
    send_json(res, 200, {{"ok", true}});
}

void sign_out_hand(State& s, const Req& req, Res& res, const Match&) {
    std::lock_guard lock(s.mu);
    Hand* hand = s.bearer_hand(req);
    if (hand == nullptr) return refuse(res, 401, "令牌无效");
    hand->signed_out = true;
    hand->online = false;
    send_json(res, 200, {{"ok", true}});
}

void take_offline_by_admin(State& s, const Req& req, Res& res, const Match& m) {
    if (!s.web_session(req)) return refuse(res, 401, "未登录");
    std::lock_guard lock(s.mu);
    if (!s.take_offline_locked(m[1].str())) return refuse(res, 404, "Hand 不存在");
    send_json(res, 200, {{"ok", true}});
}

}  // namespace

void add_hand_routes(Routes& routes) {
    routes.on("POST", "/api/hands/register", register_hand);
    routes.on("POST", "/api/hands/heartbeat", heartbeat);
    routes.on("POST", "/api/hands/logout", sign_out_hand);
    routes.on("POST", "/api/admin/hands/([^/]+)/offline", take_offline_by_admin);
}

}  // namespace hub_sim::internal
