#include "hub_sim/state.hpp"

#include <cstdio>

namespace hub_sim::internal {

// ---- routes ----

void Routes::on(std::string method, const std::string& pattern, Handler handler) {
    routes_.push_back({std::move(method), std::regex(pattern), std::move(handler)});
}

void Routes::serve(State& s, const Req& req, Res& res) const {
    bool path_known = false;
    const std::string method = req.method == "HEAD" ? "GET" : req.method;
    for (const auto& r : routes_) {
        Match m;
        if (!std::regex_match(req.path, m, r.pattern)) continue;
        path_known = true;
        if (r.method != method) continue;
        r.handler(s, req, res, m);
        return;
    }
    refuse(res, path_known ? 405 : 404, path_known ? "方法不允许" : "未找到");
}

State::State() {
    add_hand_routes(hub_routes);
    add_operation_routes(hub_routes);
    add_web_auth_routes(hub_routes);
    add_page_routes(hub_routes);
    add_control_routes(control_routes);

    auto h = [this](const Req& req, Res& res) { dispatch(req, res); };
    server.Get(".*", h);
    server.Post(".*", h);
    server.Put(".*", h);
    server.Delete(".*", h);
    server.Patch(".*", h);
    server.Options(".*", h);
}

std::int64_t State::now_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
}

std::string State::random_hex(std::size_t n) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += digits[rng() % 16];
    return out;
}

std::string State::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port);
}

// ---- state ----

Hand* State::find_hand(std::string_view id) {
    for (auto& h : hand_list)
        if (h.id == id) return &h;
    return nullptr;
}

Operation* State::find_op(const std::string& id) {
    auto it = op_index.find(id);
    return it == op_index.end() ? nullptr : &ops[it->second];
}

Hand* State::hand_by_token(std::string_view token) {
    if (token.empty()) return nullptr;
    for (auto& h : hand_list)
        if (h.token == token && !h.taken_offline && !h.signed_out) return &h;
    return nullptr;
}

WebSession* State::session_by_cookie(const std::string& cookie) {
    auto it = sessions.find(cookie);
    return it == sessions.end() || !it->second.valid ? nullptr : &it->second;
}

std::string State::new_session(const std::string& email, std::optional<std::string> hand_id) {
    std::string cookie = random_hex(32);
    sessions[cookie] = WebSession{email, std::move(hand_id), true};
    return cookie;
}

Hand& State::register_locked(const std::string& email, const std::string& machine_id, const std::string& device_name,
                             const std::string& os, const std::string& version) {
    Hand* hand = nullptr;
    for (auto& h : hand_list)
        if (h.email == email && h.machine_id == machine_id) hand = &h;
    if (hand == nullptr) {
        char id[32];
        std::snprintf(id, sizeof(id), "hand-%04d", next_hand++);
        hand = &hand_list.emplace_back();
        hand->id = id;
        hand->email = email;
        hand->machine_id = machine_id;
    }
    // A new registration is a new sign-in: a fresh token and the earlier refusals lifted.
    hand->token = "hnd_" + random_hex(40);
    hand->device_name = device_name;
    hand->os = os;
    hand->version = version;
    hand->taken_offline = false;
    hand->signed_out = false;
    return *hand;
}

bool State::take_offline_locked(const std::string& hand_id) {
    Hand* hand = find_hand(hand_id);
    if (hand == nullptr) return false;
    hand->taken_offline = true;
    hand->online = false;
    for (auto& [cookie, s] : sessions)
        if (s.hand_id == hand_id) s.valid = false;
    return true;
}

bool State::cancel_locked(const std::string& operation_id) {
    Operation* op = find_op(operation_id);
    if (op == nullptr) return false;
    op->status = "cancelled";
    return true;
}

std::string State::queue_locked(const std::string& hand_id, const std::string& kind, Json payload,
                                const std::string& title, const std::string& status) {
    Operation& op = ops.emplace_back();
    op.id = "op-" + std::to_string(next_op++);
    op.hand_id = hand_id;
    op.kind = kind;
    op.title = title;
    op.status = status;
    op.payload = std::move(payload);
    op_index[op.id] = ops.size() - 1;
    return op.id;
}

std::vector<Hand> State::hands_of(const std::string& email) const {
    std::vector<Hand> out;
    for (const auto& h : hand_list)
        if (h.email == email) out.push_back(h);
    return out;
}

std::string State::add_fault_locked(Fault fault) {
    std::string id = "fault-" + std::to_string(next_fault++);
    faults.push_back({id, std::move(fault), std::nullopt});
    return id;
}

void State::expire_sessions_locked(const std::string& cookie) {
    for (auto& [c, session] : sessions)
        if (cookie.empty() || c == cookie) session.valid = false;
}

// ---- request plumbing ----

std::optional<std::string> State::request_cookie(const Req& req) const {
    if (!req.has_header("Cookie")) return std::nullopt;
    return session_from_cookie_header(req.get_header_value("Cookie"));
}

std::optional<WebSession> State::web_session(const Req& req) {
    auto cookie = request_cookie(req);
    if (!cookie) return std::nullopt;
    std::lock_guard lock(mu);
    WebSession* s = session_by_cookie(*cookie);
    return s == nullptr ? std::nullopt : std::optional<WebSession>(*s);
}

Hand* State::bearer_hand(const Req& req) {
    std::string auth = req.get_header_value("Authorization");
    if (!auth.starts_with("Bearer ")) return nullptr;
    return hand_by_token(auth.substr(7));
}

std::optional<Json> State::json_body(const Req& req, Res& res) const {
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        refuse(res, 400, "请求格式错误");
        return std::nullopt;
    }
    return body;
}

void State::record(const Req& req) {
    RecordedRequest r;
    r.method = req.method;
    auto q = req.target.find('?');
    r.path = req.path;
    r.query = q == std::string::npos ? "" : req.target.substr(q + 1);
    r.headers = SocketServer::current_wire_headers();
    r.body = req.body;
    std::lock_guard lock(mu);
    r.at_ms = now_ms();
    log.push_back(std::move(r));
}

void State::dispatch(const Req& req, Res& res) {
    if (req.path == "/_sim" || req.path.starts_with("/_sim/")) return control_routes.serve(*this, req, res);
    record(req);
    auto fault = take_fault(req.method, req.path);
    if (!fault) return hub_routes.serve(*this, req, res);
    if (fault->delay_s > 0) pause(fault->delay_s);
    answer_with_fault(*fault, req, res);
}

}  // namespace hub_sim::internal
