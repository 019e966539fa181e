// The operations of a Hand: the pull, the status reports, the attachment upload (pre-signed URL and
// the upload target itself) and the computer-use step.

#include "hub_sim/state.hpp"

namespace hub_sim::internal {

namespace {

// A handler for /api/hands/operations/<id>/…, called once the Hand and its ownership are checked.
using OperationHandler = void (*)(State&, Operation&, const Req&, Res&);

Handler for_own_operation(OperationHandler handler) {
    return [handler](State& s, const Req& req, Res& res, const Match& m) {
        std::lock_guard lock(s.mu);
        Hand* hand = s.bearer_hand(req);
        if (hand == nullptr) return refuse(res, 401, "令牌无效");
        Operation* op = s.find_op(m[1].str());
        if (op == nullptr || op->hand_id != hand->id) return refuse(res, 404, "操作不存在");
        handler(s, *op, req, res);
    };
}

// The operations of the Hand the listing shows (by default every one neither done nor failed).
void pull(State& s, const Req& req, Res& res, const Match&) {
    std::lock_guard lock(s.mu);
    Hand* hand = s.bearer_hand(req);
    if (hand == nullptr) return refuse(res, 401, "令牌无效");
    Json items = Json::array();
    for (const auto& op : s.ops) {
        if (op.hand_id != hand->id || !lists(s.listing, op.status)) continue;
        Json item = {{"id", op.id}, {"kind", op.kind}, {"title", op.title}, {"status", op.status}};
        if (!op.payload.is_null()) item["payload"] = op.payload;
        items.push_back(std::move(item));
    }
    send_json(res, 200, {{"ok", true}, {"items", items}});
}

bool is_attachment_ref(const Json& a) {
    return a.is_object() && has_string(a, "key") && has_string(a, "filename") && has_string(a, "content_type") &&
           a.contains("size") && a["size"].is_number_unsigned();
}

void report_status(State& s, Operation& op, const Req& req, Res& res) {
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !has_string(body, "status")) return refuse(res, 400, "请求格式错误");
    StatusEntry entry{body["status"], std::nullopt, std::nullopt, s.now_ms()};
    if (body.contains("message")) {
        if (!body["message"].is_string()) return refuse(res, 400, "请求格式错误");
        entry.message = body["message"].get<std::string>();
    }
    if (body.contains("attachment")) {
        if (!is_attachment_ref(body["attachment"])) return refuse(res, 400, "附件格式错误");
        entry.attachment = body["attachment"];
    }
    op.status = entry.status;
    op.history.push_back(std::move(entry));
    send_json(res, 200, {{"ok", true}});
}

void presign_attachment(State& s, Operation& op, const Req& req, Res& res) {
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !has_string(body, "filename") || !has_string(body, "content_type") ||
        !body.contains("size") || !body["size"].is_number_unsigned())
        return refuse(res, 400, "请求格式错误");
    std::string key = "attachments/" + op.id + "/" + std::to_string(s.next_upload++) + "-" +
                      safe_file_name(body["filename"].get<std::string>());
    std::string signature = s.random_hex(24);
    s.presigned[key] = Presigned{signature, op.id};
    send_json(res, 200,
              {{"ok", true},
               {"method", "PUT"},
               {"url", s.base_url() + "/_upload/" + key + "?sig=" + signature},
               {"key", key}});
}

// The scripted answers in order, then the default answer.
Json next_answer(State& s, const Operation& op) {
    if (auto& queue = s.answers[op.id]; !queue.empty()) {
        Json answer = std::move(queue.front());
        queue.pop_front();
        return answer;
    }
    if (auto it = s.default_answers.find(op.id); it != s.default_answers.end()) return it->second;
    return {{"ok", true}, {"status", "done"}, {"message", "任务已完成"}};
}

void computer_use_step(State& s, Operation& op, const Req& req, Res& res) {
    Json body = Json::parse(req.body, nullptr, false);
    if (body.is_discarded()) return refuse(res, 400, "请求格式错误");
    op.step_requests.push_back(std::move(body));
    send_json(res, 200, next_answer(s, op));
}

// The pre-signed upload target: the signature must match the one issued for the key.
void receive_upload(State& s, const Req& req, Res& res, const Match& m) {
    std::lock_guard lock(s.mu);
    auto it = s.presigned.find(m[1].str());
    if (it == s.presigned.end() || it->second.signature != req.get_param_value("sig")) {
        res.status = 403;
        return;
    }
    s.uploads[it->first] = Upload{it->first, it->second.operation_id, req.body};
    res.status = 200;
}

}  // namespace

void add_operation_routes(Routes& routes) {
    const std::string op = "/api/hands/operations/([^/]+)/";
    routes.on("POST", "/api/hands/operations/pull", pull);
    routes.on("POST", op + "status", for_own_operation(report_status));
    routes.on("POST", op + "attachment/presign", for_own_operation(presign_attachment));
    routes.on("POST", op + "computer_use/step", for_own_operation(computer_use_step));
    routes.on("PUT", "/_upload/(.+)", receive_upload);
}

}  // namespace hub_sim::internal
