// The control API under /_sim/: what tests and demos use to arrange the Hub and read what it saw.
// Requests to it are neither recorded nor subject to faults.

#include "hub_sim/pages.hpp"
#include "hub_sim/state.hpp"

namespace hub_sim::internal {

namespace {

constexpr std::size_t max_bulk = 1'000'000;

void control_page(State&, const Req&, Res& res, const Match&) {
    res.set_content(pages::control(), "text/html; charset=utf-8");
}

// A Hand with its token: the simulator's own test data, shown so that tools can act as a Hand.
Json hand_with_token(const Hand& h) {
    Json j = to_json(h);
    j["token"] = h.token;
    return j;
}

void list_hands(State& s, const Req&, Res& res, const Match&) {
    std::lock_guard lock(s.mu);
    Json out = Json::array();
    for (const auto& h : s.hand_list) out.push_back(hand_with_token(h));
    send_json(res, 200, out);
}

void add_hand(State& s, const Req& req, Res& res, const Match&) {
    auto body = s.json_body(req, res);
    if (!body) return;
    if (!has_string(*body, "email") || !has_string(*body, "machine_id"))
        return refuse(res, 400, "需要 email 和 machine_id");
    std::lock_guard lock(s.mu);
    Hand& h = s.register_locked((*body)["email"], (*body)["machine_id"], body->value("device_name", "sim-device"),
                                "linux", "0.0.0");
    send_json(res, 200, hand_with_token(h));
}

void take_hand_offline(State& s, const Req&, Res& res, const Match& m) {
    std::lock_guard lock(s.mu);
    if (!s.take_offline_locked(m[1].str())) return refuse(res, 404, "Hand 不存在");
    send_json(res, 200, {{"ok", true}});
}

void list_operations(State& s, const Req&, Res& res, const Match&) {
    std::lock_guard lock(s.mu);
    Json out = Json::array();
    for (const auto& op : s.ops) {
        Json j = to_json(op);
        Json uploads = Json::array();
        for (const auto& [key, up] : s.uploads)
            if (up.operation_id == op.id) uploads.push_back({{"key", key}, {"size", up.bytes.size()}});
        j["uploads"] = std::move(uploads);
        out.push_back(std::move(j));
    }
    send_json(res, 200, out);
}

// The body of an operation request once it names a known Hand and a kind; otherwise an error answer.
std::optional<Json> operation_request(State& s, const Req& req, Res& res) {
    auto body = s.json_body(req, res);
    if (!body) return std::nullopt;
    if (!has_string(*body, "hand_id") || !has_string(*body, "kind")) {
        refuse(res, 400, "需要 hand_id 和 kind");
        return std::nullopt;
    }
    std::lock_guard lock(s.mu);
    if (s.find_hand((*body)["hand_id"].get<std::string>()) == nullptr) {
        refuse(res, 404, "Hand 不存在");
        return std::nullopt;
    }
    return body;
}

void queue_operation(State& s, const Req& req, Res& res, const Match&) {
    auto body = operation_request(s, req, res);
    if (!body) return;
    std::lock_guard lock(s.mu);
    std::string id = s.queue_locked((*body)["hand_id"], (*body)["kind"], body->value("payload", Json()),
                                    body->value("title", ""), body->value("status", "pending"));
    send_json(res, 200, {{"ok", true}, {"id", id}});
}

// {"hand_id", "kind", "count", optional "payload", "title", "status"}: count operations alike.
void queue_operations(State& s, const Req& req, Res& res, const Match&) {
    auto body = operation_request(s, req, res);
    if (!body) return;
    const Json count = body->value("count", Json());
    if (!count.is_number_unsigned() || count.get<std::size_t>() == 0 || count.get<std::size_t>() > max_bulk)
        return refuse(res, 400, "count 须为 1 到 1000000");
    const std::string hand_id = (*body)["hand_id"];
    const std::string kind = (*body)["kind"];
    const Json payload = body->value("payload", Json());
    const std::string title = body->value("title", "");
    const std::string status = body->value("status", "pending");
    Json ids = Json::array();
    std::lock_guard lock(s.mu);
    for (std::size_t i = 0; i < count.get<std::size_t>(); ++i)
        ids.push_back(s.queue_locked(hand_id, kind, payload, title, status));
    send_json(res, 200, {{"ok", true}, {"ids", std::move(ids)}});
}

void script_answers(State& s, const Req& req, Res& res, const Match& m) {
    auto body = s.json_body(req, res);
    if (!body) return;
    std::lock_guard lock(s.mu);
    if (s.find_op(m[1].str()) == nullptr) return refuse(res, 404, "操作不存在");
    if (body->contains("answers") && (*body)["answers"].is_array())
        for (const auto& a : (*body)["answers"]) s.answers[m[1].str()].push_back(a);
    if (body->contains("default")) s.default_answers[m[1].str()] = (*body)["default"];
    send_json(res, 200, {{"ok", true}});
}

void cancel_operation(State& s, const Req&, Res& res, const Match& m) {
    std::lock_guard lock(s.mu);
    if (!s.cancel_locked(m[1].str())) return refuse(res, 404, "操作不存在");
    send_json(res, 200, {{"ok", true}});
}

void read_listing(State& s, const Req&, Res& res, const Match&) {
    std::lock_guard lock(s.mu);
    send_json(res, 200, {{"ok", true}, {"listing", std::string(name_of(s.listing))}});
}

// {"listing": "open" | "pending" | "all"}
void set_listing(State& s, const Req& req, Res& res, const Match&) {
    auto body = s.json_body(req, res);
    if (!body) return;
    const auto listing =
        has_string(*body, "listing") ? listing_named((*body)["listing"].get<std::string>()) : std::nullopt;
    if (!listing) return refuse(res, 400, "listing 须为 open、pending 或 all");
    std::lock_guard lock(s.mu);
    s.listing = *listing;
    send_json(res, 200, {{"ok", true}, {"listing", std::string(name_of(*listing))}});
}

void open_session(State& s, const Req& req, Res& res, const Match&) {
    auto body = s.json_body(req, res);
    if (!body) return;
    if (!has_string(*body, "email")) return refuse(res, 400, "需要 email");
    std::lock_guard lock(s.mu);
    send_json(res, 200, {{"ok", true}, {"cookie", s.new_session((*body)["email"], std::nullopt)}});
}

// {"cookie"} expires that session; no body or no cookie expires them all.
void expire_sessions(State& s, const Req& req, Res& res, const Match&) {
    Json body = Json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
    std::string cookie = body.is_object() ? body.value("cookie", "") : "";
    std::lock_guard lock(s.mu);
    s.expire_sessions_locked(cookie);
    send_json(res, 200, {{"ok", true}});
}

void list_faults(State& s, const Req&, Res& res, const Match&) {
    std::lock_guard lock(s.mu);
    Json out = Json::array();
    for (const auto& [id, f, down_until] : s.faults)
        out.push_back(
            {{"id", id}, {"method", f.method}, {"path", f.path}, {"count", f.count ? Json(*f.count) : Json()}});
    send_json(res, 200, out);
}

void add_fault(State& s, const Req& req, Res& res, const Match&) {
    auto body = s.json_body(req, res);
    if (!body) return;
    std::string error;
    auto fault = fault_from_json(*body, &error);
    if (!fault) return refuse(res, 400, error);
    std::lock_guard lock(s.mu);
    send_json(res, 200, {{"ok", true}, {"id", s.add_fault_locked(std::move(*fault))}});
}

void clear_faults(State& s, const Req&, Res& res, const Match&) {
    std::lock_guard lock(s.mu);
    s.faults.clear();
    send_json(res, 200, {{"ok", true}});
}

void list_requests(State& s, const Req&, Res& res, const Match&) {
    std::lock_guard lock(s.mu);
    Json out = Json::array();
    for (const auto& r : s.log) out.push_back(to_json(r));
    send_json(res, 200, out);
}

void clear_requests(State& s, const Req&, Res& res, const Match&) {
    std::lock_guard lock(s.mu);
    s.log.clear();
    send_json(res, 200, {{"ok", true}});
}

// The bytes of an upload, by ?key=.
void read_upload(State& s, const Req& req, Res& res, const Match&) {
    std::lock_guard lock(s.mu);
    auto it = s.uploads.find(req.get_param_value("key"));
    if (it == s.uploads.end()) return refuse(res, 404, "没有这个上传");
    res.set_content(it->second.bytes, "application/octet-stream");
}

}  // namespace

void add_control_routes(Routes& routes) {
    routes.on("GET", "/_sim/ui", control_page);
    routes.on("GET", "/_sim/hands", list_hands);
    routes.on("POST", "/_sim/hands", add_hand);
    routes.on("POST", "/_sim/hands/([^/]+)/offline", take_hand_offline);
    routes.on("GET", "/_sim/operations", list_operations);
    routes.on("POST", "/_sim/operations", queue_operation);
    routes.on("POST", "/_sim/operations/bulk", queue_operations);
    routes.on("POST", "/_sim/operations/([^/]+)/answers", script_answers);
    routes.on("POST", "/_sim/operations/([^/]+)/cancel", cancel_operation);
    routes.on("GET", "/_sim/listing", read_listing);
    routes.on("POST", "/_sim/listing", set_listing);
    routes.on("POST", "/_sim/sessions", open_session);
    routes.on("POST", "/_sim/sessions/expire", expire_sessions);
    routes.on("GET", "/_sim/faults", list_faults);
    routes.on("POST", "/_sim/faults", add_fault);
    routes.on("DELETE", "/_sim/faults", clear_faults);
    routes.on("GET", "/_sim/requests", list_requests);
    routes.on("DELETE", "/_sim/requests", clear_requests);
    routes.on("GET", "/_sim/uploads", read_upload);
}

}  // namespace hub_sim::internal
