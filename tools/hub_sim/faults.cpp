// Faults: which one applies to a request, and the answer it makes.

#include "hub_sim/body.hpp"
#include "hub_sim/state.hpp"

namespace hub_sim {

namespace {

template <class Enum>
using Name = std::pair<const char*, Enum>;

constexpr Name<BodyFault> body_faults[] = {
    {"malformed", BodyFault::Malformed}, {"empty", BodyFault::Empty}, {"huge", BodyFault::Huge}};
constexpr Name<Delivery> deliveries[] = {{"normal", Delivery::Normal},
                                         {"reset", Delivery::Reset},
                                         {"truncate", Delivery::Truncate},
                                         {"stall", Delivery::Stall},
                                         {"slow", Delivery::Slow}};
constexpr Name<NestKind> nest_kinds[] = {{"array", NestKind::Array}, {"object", NestKind::Object}};

// The value named by v[key] when there is one; false when the name is unknown.
template <class Enum, std::size_t N>
bool read_name(const Json& v, const char* key, const Name<Enum> (&names)[N], Enum& out) {
    if (!v.contains(key)) return true;
    const auto name = v[key].get<std::string>();
    for (const auto& [n, value] : names)
        if (name == n) {
            out = value;
            return true;
        }
    return false;
}

template <class Enum, std::size_t N>
std::string one_of(const char* key, const Name<Enum> (&names)[N]) {
    std::string text = std::string("\"") + key + "\" is one of ";
    for (std::size_t i = 0; i < N; ++i) text += (i == 0 ? "" : ", ") + std::string(names[i].first);
    return text;
}

// A whole number from 0 on.
bool is_count(const Json& j) {
    return j.is_number_unsigned() || (j.is_number_integer() && j.get<std::int64_t>() >= 0);
}

// Each reader fills its part of a fault from the control API's JSON form; the error text when a
// value is wrong. Json::exception goes up for values of the wrong type.
using Problem = std::optional<std::string>;

Problem read_match(const Json& v, Fault& f) {
    if (!v.contains("path") || !v["path"].is_string()) return "\"path\" is required";
    f.path = v["path"].get<std::string>();
    f.method = v.value("method", std::string("*"));
    if (v.contains("count")) f.count = v["count"].get<int>();
    f.skip = v.value("skip", 0);
    f.delay_s = v.value("delay_s", v.value("delay", 0.0));
    return std::nullopt;
}

Problem read_answer(const Json& v, Fault& f) {
    f.drop = v.value("drop", false);
    f.down_for_s = v.value("down_for_s", 0.0);
    f.redirect_loop = v.value("redirect_loop", false);
    if (v.contains("status")) f.status = v["status"].get<int>();
    if (!read_name(v, "body", body_faults, f.body)) return one_of("body", body_faults);
    if (v.contains("body_text")) f.body_text = v["body_text"].get<std::string>();
    if (v.contains("body_base64")) {
        f.body_text = internal::base64_decode(v["body_base64"].get<std::string>());
        if (!f.body_text) return "\"body_base64\" is not base64";
    }
    f.content_type = v.value("content_type", f.content_type);
    f.huge_bytes = v.value("huge_bytes", f.huge_bytes);
    if (v.contains("headers"))
        for (const auto& h : v["headers"])
            f.headers.emplace_back(h.at(0).get<std::string>(), h.at(1).get<std::string>());
    return std::nullopt;
}

Problem read_delivery(const Json& v, Fault& f) {
    if (!read_name(v, "delivery", deliveries, f.delivery)) return one_of("delivery", deliveries);
    if (v.contains("partial_bytes")) {
        if (!is_count(v["partial_bytes"])) return "\"partial_bytes\" is a count of bytes";
        f.partial_bytes = v["partial_bytes"].get<std::size_t>();
    }
    f.max_s = v.value("max_s", f.max_s);
    f.bytes_per_s = v.value("bytes_per_s", f.bytes_per_s);
    if (!(f.bytes_per_s > 0)) return "\"bytes_per_s\" must be above 0";
    return std::nullopt;
}

Problem read_nesting(const Json& v, Fault& f) {
    if (v.contains("nest_depth") && !is_count(v["nest_depth"])) return "\"nest_depth\" is a count of levels";
    f.nest_depth = v.value("nest_depth", f.nest_depth);
    f.nest_at = v.value("nest_at", f.nest_at);
    Json::json_pointer check(f.nest_at);  // throws when it is not a JSON pointer
    if (!read_name(v, "nest_kind", nest_kinds, f.nest_kind)) return one_of("nest_kind", nest_kinds);
    return std::nullopt;
}

}  // namespace

std::optional<Fault> fault_from_json(const Json& v, std::string* error) {
    Fault f;
    Problem problem;
    if (!v.is_object()) {
        problem = "a fault is a JSON object";
    } else {
        try {
            for (auto read : {read_match, read_answer, read_delivery, read_nesting})
                if ((problem = read(v, f))) break;
        } catch (const Json::exception& e) {
            problem = e.what();
        }
    }
    if (!problem) return f;
    if (error) *error = std::move(*problem);
    return std::nullopt;
}

namespace internal {

namespace {

bool matches(const Fault& f, std::string_view method, std::string_view path) {
    if (f.method != "*" && lower(f.method) != lower(method)) return false;
    if (!f.path.empty() && f.path.back() == '*')
        return path.substr(0, f.path.size() - 1) == std::string_view(f.path).substr(0, f.path.size() - 1);
    return f.path == path;
}

// Starts the Hub-down window at the first request; true once it has passed.
bool hub_back_up(ActiveFault& a) {
    const auto now = Clock::now();
    if (!a.down_until)
        a.down_until = now + std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(std::min(a.fault.down_for_s, 1e7)));
    return now >= *a.down_until;
}

// Sends the client back to the same path, one hop further each time.
void redirect_again(const Fault& f, const Req& req, Res& res) {
    int hop = req.has_param("hop") ? std::atoi(req.get_param_value("hop").c_str()) : 0;
    // 307 and 308 keep the method and body; 301 to 303 turn a POST into a GET.
    res.set_redirect(req.path + "?hop=" + std::to_string(hop + 1), f.status.value_or(302));
}

// What an answering fault sends in place of the real body.
Body injected_body(const Fault& f, int status) {
    switch (f.body) {
        case BodyFault::Malformed:
            return Body(R"({"ok":tru)");
        case BodyFault::Empty:
            return Body();
        case BodyFault::Huge:
            return huge_body(f.huge_bytes);
        case BodyFault::None:
            break;
    }
    if (f.body_text) return Body(*f.body_text);
    if (status >= 200 && status < 300) return Body(R"({"ok":true})");
    return Body(Json{{"ok", false}, {"message", "模拟故障（HTTP " + std::to_string(status) + "）"}}.dump());
}

}  // namespace

std::optional<Fault> State::take_fault(const std::string& method, const std::string& path) {
    std::lock_guard lock(mu);
    for (std::size_t i = 0; i < faults.size(); ++i) {
        ActiveFault& a = faults[i];
        if (!matches(a.fault, method, path)) continue;
        if (a.fault.skip > 0) {  // this matching request still gets the real answer
            --a.fault.skip;
            return std::nullopt;
        }
        if (a.fault.down_for_s > 0 && hub_back_up(a)) {
            faults.erase(faults.begin() + static_cast<std::ptrdiff_t>(i--));
            continue;
        }
        Fault f = a.fault;
        if (a.fault.down_for_s <= 0 && a.fault.count && --*a.fault.count <= 0)
            faults.erase(faults.begin() + static_cast<std::ptrdiff_t>(i));
        return f;
    }
    return std::nullopt;
}

void State::answer_with_fault(const Fault& f, const Req& req, Res& res) {
    if (f.drop || f.down_for_s > 0) {
        SocketServer::drop_current_connection();
        res.status = 500;
        return;
    }
    if (f.redirect_loop) return redirect_again(f, req, res);
    if (f.answers()) {
        res.status = f.status.value_or(200);
        for (const auto& [n, v] : f.headers) res.set_header(n, v);
        Body body = injected_body(f, res.status);
        if (f.nest_depth > 0 && body.is_plain()) body = nest(body.plain(), f);
        return deliver(*this, res, std::move(body), f.content_type, f);
    }
    hub_routes.serve(*this, req, res);
    if (f.nest_depth == 0 && f.delivery == Delivery::Normal) return;  // only delayed
    Body body = f.nest_depth > 0 ? nest(res.body, f) : Body(res.body);
    if (body.is_plain() && f.delivery == Delivery::Normal) return;  // nothing to nest: the real answer as it is
    deliver(*this, res, std::move(body), res.get_header_value("Content-Type"), f);
}

void State::pause(double seconds) {
    std::unique_lock lock(mu);
    stop_cv.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping; });
}

bool State::hold_until(Clock::time_point until) {
    using namespace std::chrono_literals;
    for (;;) {
        if (SocketServer::current_peer_closed()) return false;
        std::unique_lock lock(mu);
        if (stopping) return false;
        const auto now = Clock::now();
        if (now >= until) return true;
        stop_cv.wait_for(lock, std::min<Clock::duration>(until - now, 50ms));
    }
}

}  // namespace internal
}  // namespace hub_sim
