#include "hub_sim/hub_sim.hpp"

#include <openssl/evp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <regex>
#include <thread>

#include "hub_sim/pages.hpp"
#include "hub_sim/socket_server.hpp"

namespace hub_sim {

namespace {

using Clock = std::chrono::steady_clock;
using Match = std::smatch;
using Req = httplib::Request;
using Res = httplib::Response;

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xe ? 3 : (c >> 3) == 0x1e ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return false;
        i += len;
    }
    return true;
}

std::string base64(std::string_view bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string form_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::map<std::string, std::string> parse_form(std::string_view body) {
    std::map<std::string, std::string> fields;
    while (!body.empty()) {
        auto amp = body.find('&');
        std::string_view pair = body.substr(0, amp);
        body.remove_prefix(amp == std::string_view::npos ? body.size() : amp + 1);
        auto eq = pair.find('=');
        fields[form_decode(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : form_decode(pair.substr(eq + 1));
    }
    return fields;
}

std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// The velto_session value from a Cookie header.
std::optional<std::string> session_from_cookie_header(std::string_view header) {
    while (!header.empty()) {
        auto semi = header.find(';');
        std::string pair = trim(header.substr(0, semi));
        header.remove_prefix(semi == std::string_view::npos ? header.size() : semi + 1);
        auto eq = pair.find('=');
        if (eq != std::string::npos && pair.substr(0, eq) == "velto_session") return pair.substr(eq + 1);
    }
    return std::nullopt;
}

std::string safe_file_name(std::string_view name) {
    std::string out;
    for (char c : name)
        out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_') ? c : '_';
    return out.empty() ? "file" : out;
}

void send_json(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

void refuse(httplib::Response& res, int status, std::string_view message) {
    send_json(res, status, {{"ok", false}, {"message", message}});
}

bool matches(const Fault& f, std::string_view method, std::string_view path) {
    if (f.method != "*" && lower(f.method) != lower(method)) return false;
    if (!f.path.empty() && f.path.back() == '*')
        return path.substr(0, f.path.size() - 1) == std::string_view(f.path).substr(0, f.path.size() - 1);
    return f.path == path;
}

struct WebSession {
    std::string email;
    std::optional<std::string> hand_id;  // issued to a Hand as its client session
    bool valid = true;
};

struct Presigned {
    std::string signature;
    std::string operation_id;
};

}  // namespace

std::vector<std::string> RecordedRequest::header_values(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [n, v] : headers)
        if (lower(n) == lower(name)) values.push_back(v);
    return values;
}

std::vector<std::string> RecordedRequest::header_names() const {
    std::vector<std::string> names;
    for (const auto& h : headers) names.push_back(h.first);
    return names;
}

Json to_json(const Hand& h) {
    return {{"id", h.id},
            {"email", h.email},
            {"machine_id", h.machine_id},
            {"device_name", h.device_name},
            {"os", h.os},
            {"version", h.version},
            {"online", h.online},
            {"enabled", h.enabled},
            {"taken_offline", h.taken_offline},
            {"signed_out", h.signed_out},
            {"heartbeats", h.heartbeats}};
}

Json to_json(const Operation& op) {
    Json history = Json::array();
    Json attachments = Json::array();
    for (const auto& e : op.history) {
        Json entry = {{"status", e.status}, {"at_ms", e.at_ms}};
        if (e.message) entry["message"] = *e.message;
        if (e.attachment) {
            entry["attachment"] = *e.attachment;
            attachments.push_back(*e.attachment);
        }
        history.push_back(std::move(entry));
    }
    return {{"id", op.id},        {"hand_id", op.hand_id},      {"kind", op.kind},
            {"title", op.title},  {"status", op.status},        {"payload", op.payload},
            {"history", history}, {"attachments", attachments}, {"step_requests", op.step_requests}};
}

Json to_json(const RecordedRequest& r) {
    Json headers = Json::array();
    for (const auto& [n, v] : r.headers) headers.push_back({n, v});
    const bool text = is_valid_utf8(r.body);
    return {{"method", r.method},
            {"path", r.path},
            {"query", r.query},
            {"headers", headers},
            {"body", text ? r.body : base64(r.body)},
            {"body_encoding", text ? "text" : "base64"},
            {"at_ms", r.at_ms}};
}

std::optional<Fault> fault_from_json(const Json& v, std::string* error) {
    auto bad = [&](std::string text) -> std::optional<Fault> {
        if (error) *error = std::move(text);
        return std::nullopt;
    };
    if (!v.is_object()) return bad("a fault is a JSON object");
    Fault f;
    try {
        if (!v.contains("path") || !v["path"].is_string()) return bad("\"path\" is required");
        f.path = v["path"].get<std::string>();
        f.method = v.value("method", std::string("*"));
        if (v.contains("count")) f.count = v["count"].get<int>();
        f.skip = v.value("skip", 0);
        f.delay_s = v.value("delay_s", v.value("delay", 0.0));
        f.drop = v.value("drop", false);
        f.redirect_loop = v.value("redirect_loop", false);
        if (v.contains("status")) f.status = v["status"].get<int>();
        if (v.contains("body")) {
            auto body = v["body"].get<std::string>();
            if (body == "malformed")
                f.body = BodyFault::Malformed;
            else if (body == "empty")
                f.body = BodyFault::Empty;
            else if (body == "huge")
                f.body = BodyFault::Huge;
            else
                return bad("\"body\" is one of malformed, empty, huge");
        }
        if (v.contains("body_text")) f.body_text = v["body_text"].get<std::string>();
        f.content_type = v.value("content_type", f.content_type);
        f.huge_bytes = v.value("huge_bytes", f.huge_bytes);
        if (v.contains("headers"))
            for (const auto& h : v["headers"])
                f.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
    } catch (const Json::exception& e) {
        return bad(e.what());
    }
    return f;
}

struct HubSim::Impl {
    using Handler = std::function<void(Impl&, const httplib::Request&, httplib::Response&, const Match&)>;
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };

    mutable std::mutex mu;
    std::condition_variable stop_cv;
    bool stopping = false;
    SocketServer server;
    std::thread thread;
    int port = 0;
    Clock::time_point started = Clock::now();
    std::mt19937_64 rng{std::random_device{}()};

    std::map<std::string, WebSession> sessions;
    std::vector<Hand> hand_list;
    std::vector<Operation> ops;
    std::map<std::string, std::deque<Json>> answers;
    std::map<std::string, Json> default_answers;
    std::map<std::string, Presigned> presigned;
    std::map<std::string, Upload> uploads;
    std::vector<std::pair<std::string, Fault>> faults;
    std::vector<RecordedRequest> log;
    int next_hand = 1;
    int next_op = 1;
    int next_fault = 1;
    int next_upload = 1;

    std::vector<Route> hub_routes;
    std::vector<Route> control_routes;

    Impl() {
        add_hub_routes();
        add_control_routes();
        for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"}) {
            auto h = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
            std::string m = method;
            if (m == "GET")
                server.Get(".*", h);
            else if (m == "POST")
                server.Post(".*", h);
            else if (m == "PUT")
                server.Put(".*", h);
            else if (m == "DELETE")
                server.Delete(".*", h);
            else if (m == "PATCH")
                server.Patch(".*", h);
            else
                server.Options(".*", h);
        }
    }

    std::int64_t now_ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count();
    }

    std::string random_hex(std::size_t n) {
        static constexpr char digits[] = "0123456789abcdef";
        std::string out;
        for (std::size_t i = 0; i < n; ++i) out += digits[rng() % 16];
        return out;
    }

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port); }

    // ---- state, called with mu held ----

    Hand* find_hand(std::string_view id) {
        for (auto& h : hand_list)
            if (h.id == id) return &h;
        return nullptr;
    }
    Operation* find_op(std::string_view id) {
        for (auto& op : ops)
            if (op.id == id) return &op;
        return nullptr;
    }
    Hand* hand_by_token(std::string_view token) {
        if (token.empty()) return nullptr;
        for (auto& h : hand_list)
            if (h.token == token && !h.taken_offline && !h.signed_out) return &h;
        return nullptr;
    }
    WebSession* session_by_cookie(const std::string& cookie) {
        auto it = sessions.find(cookie);
        return it == sessions.end() || !it->second.valid ? nullptr : &it->second;
    }

    std::string new_session(const std::string& email, std::optional<std::string> hand_id) {
        std::string cookie = random_hex(32);
        sessions[cookie] = WebSession{email, std::move(hand_id), true};
        return cookie;
    }

    Hand& register_locked(const std::string& email, const std::string& machine_id, const std::string& device_name,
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

    bool take_offline_locked(const std::string& hand_id) {
        Hand* hand = find_hand(hand_id);
        if (hand == nullptr) return false;
        hand->taken_offline = true;
        hand->online = false;
        for (auto& [cookie, s] : sessions)
            if (s.hand_id == hand_id) s.valid = false;
        return true;
    }

    void add_operation(const std::string& id, const std::string& hand_id, const std::string& kind, Json payload,
                       const std::string& title, const std::string& status) {
        Operation& op = ops.emplace_back();
        op.id = id;
        op.hand_id = hand_id;
        op.kind = kind;
        op.title = title;
        op.status = status;
        op.payload = std::move(payload);
    }

    std::vector<Hand> hands_of(const std::string& email) const {
        std::vector<Hand> out;
        for (const auto& h : hand_list)
            if (h.email == email) out.push_back(h);
        return out;
    }

    // ---- request plumbing ----

    std::optional<std::string> request_cookie(const httplib::Request& req) {
        if (!req.has_header("Cookie")) return std::nullopt;
        return session_from_cookie_header(req.get_header_value("Cookie"));
    }

    // The signed-in web session, or nothing.
    std::optional<WebSession> web_session(const httplib::Request& req) {
        auto cookie = request_cookie(req);
        if (!cookie) return std::nullopt;
        std::lock_guard lock(mu);
        WebSession* s = session_by_cookie(*cookie);
        return s == nullptr ? std::nullopt : std::optional<WebSession>(*s);
    }

    // The Hand whose bearer token the request carries; mu must be held.
    Hand* bearer_hand(const httplib::Request& req) {
        std::string auth = req.get_header_value("Authorization");
        if (!auth.starts_with("Bearer ")) return nullptr;
        return hand_by_token(auth.substr(7));
    }

    void record(const httplib::Request& req) {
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

    std::optional<Fault> take_fault(const std::string& method, const std::string& path) {
        std::lock_guard lock(mu);
        for (auto it = faults.begin(); it != faults.end(); ++it) {
            if (!matches(it->second, method, path)) continue;
            if (it->second.skip > 0) {  // this matching request still gets the real answer
                --it->second.skip;
                return std::nullopt;
            }
            Fault f = it->second;
            if (it->second.count && --*it->second.count <= 0) faults.erase(it);
            return f;
        }
        return std::nullopt;
    }

    // Sleeps, but wakes at once when the simulator stops.
    void pause(double seconds) {
        std::unique_lock lock(mu);
        stop_cv.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping; });
    }

    void apply_fault(const Fault& f, const httplib::Request& req, httplib::Response& res) {
        if (f.drop) {
            SocketServer::drop_current_connection();
            res.status = 500;
            return;
        }
        if (f.redirect_loop) {
            int hop = req.has_param("hop") ? std::atoi(req.get_param_value("hop").c_str()) : 0;
            // 307 and 308 keep the method and body; 301 to 303 turn a POST into a GET.
            res.set_redirect(req.path + "?hop=" + std::to_string(hop + 1), f.status.value_or(302));
            return;
        }
        res.status = f.status.value_or(200);
        for (const auto& [n, v] : f.headers) res.set_header(n, v);
        std::string body;
        switch (f.body) {
            case BodyFault::Malformed:
                body = R"({"ok":tru)";
                break;
            case BodyFault::Empty:
                break;
            case BodyFault::Huge: {
                body = R"({"ok":true,"pad":")";
                body.append(f.huge_bytes > body.size() + 2 ? f.huge_bytes - body.size() - 2 : 0, 'x');
                body += "\"}";
                break;
            }
            case BodyFault::None:
                if (f.body_text)
                    body = *f.body_text;
                else if (res.status >= 200 && res.status < 300)
                    body = R"({"ok":true})";
                else
                    body =
                        Json{{"ok", false}, {"message", "模拟故障（HTTP " + std::to_string(res.status) + "）"}}.dump();
                break;
        }
        res.set_content(body, f.content_type);
    }

    void dispatch(const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/_sim" || req.path.starts_with("/_sim/")) {
            route(control_routes, req, res);
            return;
        }
        record(req);
        if (auto fault = take_fault(req.method, req.path)) {
            if (fault->delay_s > 0) pause(fault->delay_s);
            if (fault->answers()) {
                apply_fault(*fault, req, res);
                return;
            }
        }
        route(hub_routes, req, res);
    }

    void route(std::vector<Route>& routes, const httplib::Request& req, httplib::Response& res) {
        bool path_known = false;
        const std::string method = req.method == "HEAD" ? "GET" : req.method;
        for (auto& r : routes) {
            Match m;
            if (!std::regex_match(req.path, m, r.pattern)) continue;
            path_known = true;
            if (r.method != method) continue;
            r.handler(*this, req, res, m);
            return;
        }
        refuse(res, path_known ? 405 : 404, path_known ? "方法不允许" : "未找到");
    }

    std::optional<Json> json_body(const httplib::Request& req, httplib::Response& res) {
        Json body = Json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !body.is_object()) {
            refuse(res, 400, "请求格式错误");
            return std::nullopt;
        }
        return body;
    }

    // ---- the Hub ----

    void add_hub_routes();
    void add_control_routes();
};

namespace {

bool has_string(const Json& j, const char* key) {
    return j.contains(key) && j[key].is_string();
}
bool has_bool(const Json& j, const char* key) {
    return j.contains(key) && j[key].is_boolean();
}

const std::string cookie_attributes = "; Path=/; HttpOnly; SameSite=Lax";

}  // namespace

void HubSim::Impl::add_hub_routes() {
    auto on = [this](std::string method, std::string pattern, Handler h) {
        hub_routes.push_back({std::move(method), std::regex(pattern), std::move(h)});
    };

    on("POST", "/api/hands/register", [](Impl& s, const Req& req, Res& res, const Match&) {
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
    });

    on("POST", "/api/hands/heartbeat", [](Impl& s, const Req& req, Res& res, const Match&) {
        std::lock_guard lock(s.mu);
        Hand* hand = s.bearer_hand(req);
        if (hand == nullptr) return refuse(res, 401, "令牌无效");
        Json body = Json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !has_string(body, "version") || !has_bool(body, "online") ||
            !has_bool(body, "enabled"))
            return refuse(res, 400, "请求格式错误");
        hand->version = body["version"];
        hand->online = body["online"];
        hand->enabled = body["enabled"];
        ++hand->heartbeats;
        send_json(res, 200, {{"ok", true}});
    });

    on("POST", "/api/hands/operations/pull", [](Impl& s, const Req& req, Res& res, const Match&) {
        std::lock_guard lock(s.mu);
        Hand* hand = s.bearer_hand(req);
        if (hand == nullptr) return refuse(res, 401, "令牌无效");
        Json items = Json::array();
        for (const auto& op : s.ops) {
            if (op.hand_id != hand->id || op.status == "done" || op.status == "failed") continue;
            Json item = {{"id", op.id}, {"kind", op.kind}, {"title", op.title}, {"status", op.status}};
            if (!op.payload.is_null()) item["payload"] = op.payload;
            items.push_back(std::move(item));
        }
        send_json(res, 200, {{"ok", true}, {"items", items}});
    });

    // The per-operation endpoints share the Hand and ownership checks.
    auto op_route =
        [&](std::string tail,
            std::function<void(Impl&, Hand&, Operation&, const httplib::Request&, httplib::Response&)> body) {
            on("POST", "/api/hands/operations/([^/]+)/" + tail,
               [body](Impl& s, const Req& req, Res& res, const Match& m) {
                   std::lock_guard lock(s.mu);
                   Hand* hand = s.bearer_hand(req);
                   if (hand == nullptr) return refuse(res, 401, "令牌无效");
                   Operation* op = s.find_op(m[1].str());
                   if (op == nullptr || op->hand_id != hand->id) return refuse(res, 404, "操作不存在");
                   body(s, *hand, *op, req, res);
               });
        };

    op_route("status", [](Impl& s, Hand&, Operation& op, const Req& req, Res& res) {
        Json body = Json::parse(req.body, nullptr, false);
        if (body.is_discarded() || !has_string(body, "status")) return refuse(res, 400, "请求格式错误");
        StatusEntry entry{body["status"], std::nullopt, std::nullopt, s.now_ms()};
        if (body.contains("message")) {
            if (!body["message"].is_string()) return refuse(res, 400, "请求格式错误");
            entry.message = body["message"].get<std::string>();
        }
        if (body.contains("attachment")) {
            const Json& a = body["attachment"];
            if (!a.is_object() || !has_string(a, "key") || !has_string(a, "filename") ||
                !has_string(a, "content_type") || !a.contains("size") || !a["size"].is_number_unsigned())
                return refuse(res, 400, "附件格式错误");
            entry.attachment = a;
        }
        op.status = entry.status;
        op.history.push_back(std::move(entry));
        send_json(res, 200, {{"ok", true}});
    });

    op_route("attachment/presign", [](Impl& s, Hand&, Operation& op, const Req& req, Res& res) {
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
    });

    op_route("computer_use/step", [](Impl& s, Hand&, Operation& op, const Req& req, Res& res) {
        Json body = Json::parse(req.body, nullptr, false);
        if (body.is_discarded()) return refuse(res, 400, "请求格式错误");
        op.step_requests.push_back(std::move(body));
        Json answer;
        if (auto& queue = s.answers[op.id]; !queue.empty()) {
            answer = std::move(queue.front());
            queue.pop_front();
        } else if (auto it = s.default_answers.find(op.id); it != s.default_answers.end()) {
            answer = it->second;
        } else {
            answer = {{"ok", true}, {"status", "done"}, {"message", "任务已完成"}};
        }
        send_json(res, 200, answer);
    });

    on("PUT", "/_upload/(.+)", [](Impl& s, const Req& req, Res& res, const Match& m) {
        std::lock_guard lock(s.mu);
        auto it = s.presigned.find(m[1].str());
        if (it == s.presigned.end() || it->second.signature != req.get_param_value("sig")) {
            res.status = 403;
            return;
        }
        s.uploads[it->first] = Upload{it->first, it->second.operation_id, req.body};
        res.status = 200;
    });

    on("GET", "/api/auth/me", [](Impl& s, const Req& req, Res& res, const Match&) {
        auto session = s.web_session(req);
        if (!session) return refuse(res, 401, "未登录");
        send_json(res, 200, {{"ok", true}, {"email", session->email}});
    });

    on("POST", "/api/hands/session", [](Impl& s, const Req& req, Res& res, const Match&) {
        std::lock_guard lock(s.mu);
        Hand* hand = s.bearer_hand(req);
        if (hand == nullptr) return refuse(res, 401, "令牌无效");
        std::string cookie = s.new_session(hand->email, hand->id);
        res.set_header("Set-Cookie", "velto_session=" + cookie + cookie_attributes);
        send_json(res, 200, {{"ok", true}});
    });

    on("POST", "/api/hands/logout", [](Impl& s, const Req& req, Res& res, const Match&) {
        std::lock_guard lock(s.mu);
        Hand* hand = s.bearer_hand(req);
        if (hand == nullptr) return refuse(res, 401, "令牌无效");
        hand->signed_out = true;
        hand->online = false;
        send_json(res, 200, {{"ok", true}});
    });

    on("POST", "/api/auth/logout", [](Impl& s, const Req& req, Res& res, const Match&) {
        auto cookie = s.request_cookie(req);
        std::lock_guard lock(s.mu);
        WebSession* session = cookie ? s.session_by_cookie(*cookie) : nullptr;
        if (session == nullptr) return refuse(res, 401, "未登录");
        session->valid = false;
        res.set_header("Set-Cookie", "velto_session=; Path=/; Max-Age=0; HttpOnly; SameSite=Lax");
        send_json(res, 200, {{"ok", true}});
    });

    on("POST", "/api/admin/hands/([^/]+)/offline", [](Impl& s, const Req& req, Res& res, const Match& m) {
        if (!s.web_session(req)) return refuse(res, 401, "未登录");
        std::lock_guard lock(s.mu);
        if (!s.take_offline_locked(m[1].str())) return refuse(res, 404, "Hand 不存在");
        send_json(res, 200, {{"ok", true}});
    });

    // ---- web pages ----

    on("GET", "/", [](Impl& s, const Req& req, Res& res, const Match&) {
        res.set_redirect(s.web_session(req) ? "/app" : "/login", 302);
    });

    on("GET", "/login", [](Impl&, const Req& req, Res& res, const Match&) {
        res.set_content(pages::login(req.has_param("error")), "text/html; charset=utf-8");
    });

    on("POST", "/login", [](Impl& s, const Req& req, Res& res, const Match&) {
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
    });

    on("GET", "/app(/.*)?", [](Impl& s, const Req& req, Res& res, const Match&) {
        auto session = s.web_session(req);
        if (!session) return res.set_redirect("/login", 302);
        std::vector<Hand> hands;
        {
            std::lock_guard lock(s.mu);
            hands = s.hands_of(session->email);
        }
        res.set_content(pages::workspace(session->email, hands), "text/html; charset=utf-8");
    });

    on("GET", "/admin(/.*)?", [](Impl& s, const Req& req, Res& res, const Match&) {
        auto session = s.web_session(req);
        if (!session) return res.set_redirect("/login", 302);
        std::lock_guard lock(s.mu);
        res.set_content(pages::admin(session->email, s.hand_list, s.ops), "text/html; charset=utf-8");
    });
}

void HubSim::Impl::add_control_routes() {
    auto on = [this](std::string method, std::string pattern, Handler h) {
        control_routes.push_back({std::move(method), std::regex(pattern), std::move(h)});
    };

    on("GET", "/_sim/ui", [](Impl&, const Req&, Res& res, const Match&) {
        res.set_content(pages::control(), "text/html; charset=utf-8");
    });

    on("GET", "/_sim/hands", [](Impl& s, const Req&, Res& res, const Match&) {
        std::lock_guard lock(s.mu);
        Json out = Json::array();
        for (const auto& h : s.hand_list) {
            Json j = to_json(h);
            j["token"] = h.token;  // the simulator's own test data, shown so that tools can act as a Hand
            out.push_back(std::move(j));
        }
        send_json(res, 200, out);
    });

    on("POST", "/_sim/hands", [](Impl& s, const Req& req, Res& res, const Match&) {
        auto body = s.json_body(req, res);
        if (!body) return;
        if (!has_string(*body, "email") || !has_string(*body, "machine_id"))
            return refuse(res, 400, "需要 email 和 machine_id");
        std::lock_guard lock(s.mu);
        Hand& h = s.register_locked((*body)["email"], (*body)["machine_id"], body->value("device_name", "sim-device"),
                                    "linux", "0.0.0");
        Json j = to_json(h);
        j["token"] = h.token;
        send_json(res, 200, j);
    });

    on("POST", "/_sim/hands/([^/]+)/offline", [](Impl& s, const Req&, Res& res, const Match& m) {
        std::lock_guard lock(s.mu);
        if (!s.take_offline_locked(m[1].str())) return refuse(res, 404, "Hand 不存在");
        send_json(res, 200, {{"ok", true}});
    });

    auto list_ops = [](Impl& s) {
        Json out = Json::array();
        for (const auto& op : s.ops) {
            Json j = to_json(op);
            Json uploads = Json::array();
            for (const auto& [key, up] : s.uploads)
                if (up.operation_id == op.id) uploads.push_back({{"key", key}, {"size", up.bytes.size()}});
            j["uploads"] = std::move(uploads);
            out.push_back(std::move(j));
        }
        return out;
    };

    on("GET", "/_sim/operations", [list_ops](Impl& s, const Req&, Res& res, const Match&) {
        std::lock_guard lock(s.mu);
        send_json(res, 200, list_ops(s));
    });

    on("POST", "/_sim/operations", [](Impl& s, const Req& req, Res& res, const Match&) {
        auto body = s.json_body(req, res);
        if (!body) return;
        if (!has_string(*body, "hand_id") || !has_string(*body, "kind"))
            return refuse(res, 400, "需要 hand_id 和 kind");
        std::lock_guard lock(s.mu);
        if (s.find_hand((*body)["hand_id"].get<std::string>()) == nullptr) return refuse(res, 404, "Hand 不存在");
        std::string id = "op-" + std::to_string(s.next_op++);
        s.add_operation(id, (*body)["hand_id"], (*body)["kind"], body->value("payload", Json()),
                        body->value("title", ""), body->value("status", "pending"));
        send_json(res, 200, {{"ok", true}, {"id", id}});
    });

    on("POST", "/_sim/operations/([^/]+)/answers", [](Impl& s, const Req& req, Res& res, const Match& m) {
        auto body = s.json_body(req, res);
        if (!body) return;
        std::lock_guard lock(s.mu);
        if (s.find_op(m[1].str()) == nullptr) return refuse(res, 404, "操作不存在");
        if (body->contains("answers") && (*body)["answers"].is_array())
            for (const auto& a : (*body)["answers"]) s.answers[m[1].str()].push_back(a);
        if (body->contains("default")) s.default_answers[m[1].str()] = (*body)["default"];
        send_json(res, 200, {{"ok", true}});
    });

    on("POST", "/_sim/sessions", [](Impl& s, const Req& req, Res& res, const Match&) {
        auto body = s.json_body(req, res);
        if (!body) return;
        if (!has_string(*body, "email")) return refuse(res, 400, "需要 email");
        std::lock_guard lock(s.mu);
        send_json(res, 200, {{"ok", true}, {"cookie", s.new_session((*body)["email"], std::nullopt)}});
    });

    on("POST", "/_sim/sessions/expire", [](Impl& s, const Req& req, Res& res, const Match&) {
        Json body = Json::parse(req.body.empty() ? "{}" : req.body, nullptr, false);
        std::string cookie = body.is_object() ? body.value("cookie", "") : "";
        std::lock_guard lock(s.mu);
        for (auto& [c, session] : s.sessions)
            if (cookie.empty() || c == cookie) session.valid = false;
        send_json(res, 200, {{"ok", true}});
    });

    on("GET", "/_sim/faults", [](Impl& s, const Req&, Res& res, const Match&) {
        std::lock_guard lock(s.mu);
        Json out = Json::array();
        for (const auto& [id, f] : s.faults)
            out.push_back(
                {{"id", id}, {"method", f.method}, {"path", f.path}, {"count", f.count ? Json(*f.count) : Json()}});
        send_json(res, 200, out);
    });

    on("POST", "/_sim/faults", [](Impl& s, const Req& req, Res& res, const Match&) {
        auto body = s.json_body(req, res);
        if (!body) return;
        std::string error;
        auto fault = fault_from_json(*body, &error);
        if (!fault) return refuse(res, 400, error);
        std::lock_guard lock(s.mu);
        std::string id = "fault-" + std::to_string(s.next_fault++);
        s.faults.emplace_back(id, std::move(*fault));
        send_json(res, 200, {{"ok", true}, {"id", id}});
    });

    on("DELETE", "/_sim/faults", [](Impl& s, const Req&, Res& res, const Match&) {
        std::lock_guard lock(s.mu);
        s.faults.clear();
        send_json(res, 200, {{"ok", true}});
    });

    on("GET", "/_sim/requests", [](Impl& s, const Req&, Res& res, const Match&) {
        std::lock_guard lock(s.mu);
        Json out = Json::array();
        for (const auto& r : s.log) out.push_back(to_json(r));
        send_json(res, 200, out);
    });

    on("DELETE", "/_sim/requests", [](Impl& s, const Req&, Res& res, const Match&) {
        std::lock_guard lock(s.mu);
        s.log.clear();
        send_json(res, 200, {{"ok", true}});
    });

    on("GET", "/_sim/uploads", [](Impl& s, const Req& req, Res& res, const Match&) {
        std::lock_guard lock(s.mu);
        auto it = s.uploads.find(req.get_param_value("key"));
        if (it == s.uploads.end()) return refuse(res, 404, "没有这个上传");
        res.set_content(it->second.bytes, "application/octet-stream");
    });
}

// ---- public interface ----

HubSim::HubSim() : impl_(std::make_unique<Impl>()) {}

HubSim::~HubSim() {
    stop();
}

bool HubSim::start(int port) {
    if (impl_->thread.joinable()) return false;
    int bound = port == 0 ? impl_->server.bind_to_any_port("127.0.0.1")
                          : (impl_->server.bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0) return false;
    impl_->port = bound;
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    // stop() only works once the accept loop runs.
    for (int i = 0; i < 5000 && !impl_->server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return impl_->server.is_running();
}

void HubSim::stop() {
    {
        std::lock_guard lock(impl_->mu);
        impl_->stopping = true;
    }
    impl_->stop_cv.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

int HubSim::port() const {
    return impl_->port;
}
std::string HubSim::base_url() const {
    return impl_->base_url();
}

std::string HubSim::create_web_session(const std::string& email) {
    std::lock_guard lock(impl_->mu);
    return impl_->new_session(email, std::nullopt);
}

void HubSim::expire_web_session(const std::string& cookie) {
    std::lock_guard lock(impl_->mu);
    for (auto& [c, s] : impl_->sessions)
        if (cookie.empty() || c == cookie) s.valid = false;
}

bool HubSim::web_session_valid(const std::string& cookie) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->sessions.find(cookie);
    return it != impl_->sessions.end() && it->second.valid;
}

Hand HubSim::register_hand(const std::string& email, const std::string& machine_id, const std::string& device_name) {
    std::lock_guard lock(impl_->mu);
    return impl_->register_locked(email, machine_id, device_name, "linux", "0.0.0");
}

bool HubSim::take_offline(const std::string& hand_id) {
    std::lock_guard lock(impl_->mu);
    return impl_->take_offline_locked(hand_id);
}

std::string HubSim::queue_operation(const std::string& hand_id, const std::string& kind, Json payload,
                                    const std::string& title, const std::string& status) {
    std::lock_guard lock(impl_->mu);
    std::string id = "op-" + std::to_string(impl_->next_op++);
    impl_->add_operation(id, hand_id, kind, std::move(payload), title, status);
    return id;
}

void HubSim::script_answers(const std::string& operation_id, std::vector<Json> answers) {
    std::lock_guard lock(impl_->mu);
    for (auto& a : answers) impl_->answers[operation_id].push_back(std::move(a));
}

void HubSim::set_default_answer(const std::string& operation_id, Json answer) {
    std::lock_guard lock(impl_->mu);
    impl_->default_answers[operation_id] = std::move(answer);
}

std::string HubSim::add_fault(Fault fault) {
    std::lock_guard lock(impl_->mu);
    std::string id = "fault-" + std::to_string(impl_->next_fault++);
    impl_->faults.emplace_back(id, std::move(fault));
    return id;
}

void HubSim::clear_faults() {
    std::lock_guard lock(impl_->mu);
    impl_->faults.clear();
}

std::vector<RecordedRequest> HubSim::requests() const {
    std::lock_guard lock(impl_->mu);
    return impl_->log;
}

void HubSim::clear_requests() {
    std::lock_guard lock(impl_->mu);
    impl_->log.clear();
}

std::vector<Hand> HubSim::hands() const {
    std::lock_guard lock(impl_->mu);
    return impl_->hand_list;
}

std::optional<Hand> HubSim::hand(const std::string& id) const {
    std::lock_guard lock(impl_->mu);
    const Hand* h = impl_->find_hand(id);
    return h == nullptr ? std::nullopt : std::optional<Hand>(*h);
}

std::vector<Operation> HubSim::operations() const {
    std::lock_guard lock(impl_->mu);
    return impl_->ops;
}

std::optional<Operation> HubSim::operation(const std::string& id) const {
    std::lock_guard lock(impl_->mu);
    const Operation* op = impl_->find_op(id);
    return op == nullptr ? std::nullopt : std::optional<Operation>(*op);
}

std::optional<Upload> HubSim::upload(const std::string& key) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->uploads.find(key);
    return it == impl_->uploads.end() ? std::nullopt : std::optional<Upload>(it->second);
}

}  // namespace hub_sim
