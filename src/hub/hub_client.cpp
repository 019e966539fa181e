#include "hub/hub_client.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/product.hpp"
#include "base/secure_wipe.hpp"
#include "base/text.hpp"
#include "base/uuid.hpp"
#include "state/config.hpp"

namespace velto::hub {

namespace {

using http::Header;
using http::Method;

constexpr std::string_view json_type = "application/json";

// The messages of one endpoint: transport or status failure, undecodable answer, ok false without message.
struct Messages {
    std::string_view failure;
    std::string_view parse;
    std::string_view fallback;
};

constexpr Messages register_msgs{"登记 Hand 失败", "登记接口响应无法解析", "无法登记这台客户端"};
constexpr Messages heartbeat_msgs{"同步在线状态失败", "心跳接口响应无法解析", "同步在线状态失败"};
constexpr Messages pull_msgs{"拉取操作失败", "操作列表无法解析", "拉取操作失败"};
constexpr Messages status_msgs{"更新操作状态失败", "状态接口响应无法解析", "更新操作状态失败"};
constexpr Messages presign_msgs{"申请截图上传地址失败", "上传地址响应无法解析", "申请截图上传地址失败"};
constexpr Messages step_msgs{"请求下一步本机操作失败", "下一步结果无法解析", ""};
constexpr Messages me_msgs{"检查登录态失败", "用户信息无法解析", "登录已过期"};
constexpr std::string_view upload_failure = "上传截图失败";
constexpr std::string_view session_failure = "续期登录会话失败";
constexpr std::string_view logout_hand_failure = "注销客户端失败";
constexpr std::string_view logout_browser_failure = "退出登录失败";

bool is_success(long status) {
    return status >= 200 && status <= 299;
}

Error with_cause(std::string_view message, Error cause) {
    return Error(std::string(message), std::move(cause));
}

Error bad_status(std::string_view failure, long status) {
    return Error(fmt::format("{}（HTTP {}）", failure, status));
}

// ok false: the Hub's own message, even an empty one, else the endpoint's default; no cause.
Error not_ok(const std::optional<std::string>& message, std::string_view fallback) {
    return Error(message ? *message : std::string(fallback));
}

template <class Record>
Result<Record> decode_body(const http::Response& response, std::string_view parse,
                           Result<Record> (*decoder)(std::string_view)) {
    if (response.body_error) return fail(with_cause(parse, *response.body_error));
    auto record = decoder(response.body);
    if (!record) return fail(with_cause(parse, record.error()));
    return record;
}

// A line break in a header value would end the header early and let the value add its own.
bool fits_in_header(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == value.npos;
}

Result<Header> bearer(std::string_view hand_token) {
    if (!fits_in_header(hand_token)) return fail("the Hand token cannot be sent in a header");
    return Header{"Authorization", fmt::format("Bearer {}", hand_token)};
}

Result<Header> session_cookie(std::string_view cookie) {
    if (!fits_in_header(cookie)) return fail("the session cookie cannot be sent in a header");
    return Header{"Cookie", fmt::format("{}={}", product::session_cookie_name, cookie)};
}

// Operation identifiers go into the path unescaped, so one that would change the path's shape is refused.
Result<void> check_operation_id(std::string_view id) {
    if (id.empty() || id == "." || id == "..") return fail("invalid operation id");
    for (unsigned char c : id)
        if (c <= 0x20 || c == 0x7f || c == '/' || c == '\\' || c == '?' || c == '#')
            return fail("invalid operation id");
    return {};
}

std::string operation_path(std::string_view id, std::string_view tail) {
    return fmt::format("/api/hands/operations/{}/{}", id, tail);
}

void wipe_headers(std::vector<Header>& headers) {
    for (auto& h : headers) secure_wipe(h.value);
}

// One request of an endpoint; a lost request is the endpoint's failure message with the cause.
class Call {
public:
    Call(http::Client& client, std::string_view failure) : client_(client), failure_(failure) {}

    Call& to(std::string url) {
        request_.url = std::move(url);
        return *this;
    }
    Call& method(Method m) {
        request_.method = m;
        return *this;
    }
    Call& header(Header h) {
        request_.headers.push_back(std::move(h));
        return *this;
    }
    Call& json(std::string body) {
        body_ = std::move(body);
        request_.headers.push_back({"Content-Type", std::string(json_type)});
        request_.body = http::as_bytes(body_);
        return *this;
    }
    Call& bytes(std::span<const std::byte> data) {
        request_.body = data;
        return *this;
    }
    Call& timeout(std::chrono::milliseconds t) {
        request_.timeout = t;
        return *this;
    }
    // The body of an answer outside 2xx, or of every answer, is never waited for.
    Call& body_on_success() {
        request_.read_body = http::ReadBody::OnSuccess;
        return *this;
    }
    Call& skip_body() {
        request_.read_body = http::ReadBody::Never;
        return *this;
    }

    Result<http::Response> send() {
        // libcurl reads a zero time-out as none at all.
        if (request_.timeout <= std::chrono::milliseconds::zero()) {
            wipe_headers(request_.headers);
            return fail(with_cause(failure_, Error("the deadline for these requests has passed")));
        }
        auto response = client_.perform(request_);
        wipe_headers(request_.headers);
        if (!response) return fail(with_cause(failure_, response.error()));
        return response;
    }

private:
    http::Client& client_;
    std::string_view failure_;
    http::Request request_;
    std::string body_;
};

// The shape shared by the Hand-token endpoints that answer a JSON record with "ok": 401 is Kicked.
template <class Record>
Result<Record> hand_json_call(http::Client& client, const Messages& msgs, std::string url, std::string_view hand_token,
                              std::optional<std::string> body, std::chrono::milliseconds timeout,
                              Result<Record> (*decoder)(std::string_view)) {
    auto auth = bearer(hand_token);
    if (!auth) return fail(with_cause(msgs.failure, auth.error()));
    Call call(client, msgs.failure);
    call.to(std::move(url)).method(Method::Post).header(std::move(*auth)).timeout(timeout).body_on_success();
    if (body) call.json(std::move(*body));
    auto response = call.send();
    if (!response) return fail(response.error());
    if (response->status == 401) return fail(kicked_error());
    if (!is_success(response->status)) return fail(bad_status(msgs.failure, response->status));
    auto record = decode_body(*response, msgs.parse, decoder);
    if (!record) return fail(record.error());
    if (!record->ok) return fail(not_ok(record->message, msgs.fallback));
    return record;
}

}  // namespace

Error kicked_error() {
    return Error::kicked(std::string(kicked_message));
}

std::chrono::milliseconds HubClient::limit(std::chrono::milliseconds timeout) const {
    if (!timeouts_.deadline) return timeout;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(*timeouts_.deadline - std::chrono::steady_clock::now());
    return std::clamp(left, std::chrono::milliseconds::zero(), timeout);
}

Result<HubClient> HubClient::create(std::string_view hub_url, Timeouts timeouts) {
    auto base = config::normalize_hub_url(hub_url);
    if (!base) return fail(base.error());
    auto client = http::Client::create();
    if (!client) return fail(with_cause("无法创建 HTTP 客户端", client.error()));
    return HubClient(std::move(*base), std::move(*client), timeouts);
}

Result<Registration> HubClient::register_hand(const session::Credentials& credentials, std::string_view device_name) {
    if (text::is_blank(credentials.cookie.view())) return fail("缺少登录会话，请重新登录");
    if (!uuid::is_uuid_text(text::trim(credentials.machine_id.view()))) return fail("本机标识无效，请重试");
    auto cookie = session_cookie(credentials.cookie.view());
    if (!cookie) return fail(with_cause(register_msgs.failure, cookie.error()));

    auto response = Call(client_, register_msgs.failure)
                        .to(base_url_ + "/api/hands/register")
                        .method(Method::Post)
                        .header(std::move(*cookie))
                        .json(register_body(credentials.machine_id.view(), device_name))
                        .timeout(limit(timeouts_.request))
                        .body_on_success()
                        .send();
    if (!response) return fail(response.error());
    if (response->status == 401) return fail("登录已过期，请重新登录");
    if (!is_success(response->status))
        return fail(
            Error(fmt::format("{}（HTTP {}）", register_msgs.failure, http::status_with_reason(response->status))));
    auto record = decode_body(*response, register_msgs.parse, &decode_register);
    response->wipe();
    if (!record) return fail(record.error());
    if (!record->ok) return fail(not_ok(record->message, register_msgs.fallback));
    if (!record->hand_id || record->hand_id->empty()) return fail("登记接口未返回 Hand");
    if (!record->token || record->token->empty()) return fail("登记接口未返回令牌");
    return Registration{std::move(*record->hand_id), std::move(*record->token)};
}

Result<void> HubClient::heartbeat(std::string_view hand_token, bool online, bool enabled) {
    auto record = hand_json_call(client_, heartbeat_msgs, base_url_ + "/api/hands/heartbeat", hand_token,
                                 heartbeat_body(online, enabled), limit(timeouts_.request), &decode_ok);
    if (!record) return fail(record.error());
    return {};
}

Result<std::vector<OperationView>> HubClient::pull_pending(std::string_view hand_token) {
    auto record = hand_json_call(client_, pull_msgs, base_url_ + "/api/hands/operations/pull", hand_token, std::nullopt,
                                 limit(timeouts_.request), &decode_pull);
    if (!record) return fail(record.error());
    return std::move(record->items);
}

Result<void> HubClient::report_status_with_attachment(std::string_view hand_token, std::string_view operation_id,
                                                      std::string_view status, std::optional<std::string_view> message,
                                                      const std::optional<AttachmentRef>& attachment) {
    if (auto id = check_operation_id(operation_id); !id) return fail(with_cause(status_msgs.failure, id.error()));
    auto record = hand_json_call(client_, status_msgs, base_url_ + operation_path(operation_id, "status"), hand_token,
                                 status_body(status, message, attachment), limit(timeouts_.request), &decode_ok);
    if (!record) return fail(record.error());
    return {};
}

Result<PresignedUpload> HubClient::presign_attachment(std::string_view hand_token, std::string_view operation_id,
                                                      std::string_view filename, std::string_view content_type,
                                                      std::uint64_t size) {
    if (auto id = check_operation_id(operation_id); !id) return fail(with_cause(presign_msgs.failure, id.error()));
    auto record = hand_json_call(client_, presign_msgs, base_url_ + operation_path(operation_id, "attachment/presign"),
                                 hand_token, presign_body(filename, content_type, size), limit(timeouts_.request),
                                 &decode_presign);
    if (!record) return fail(record.error());
    // "method" is read but the upload is always a PUT.
    if (!record->url || record->url->empty()) return fail("上传地址无效");
    if (!record->key || record->key->empty()) return fail("上传对象无效");
    return PresignedUpload{std::move(*record->url), std::move(*record->key)};
}

Result<void> HubClient::upload_bytes(std::string_view url, std::span<const std::byte> bytes) {
    auto response = Call(client_, upload_failure)
                        .to(std::string(url))
                        .method(Method::Put)
                        .bytes(bytes)
                        .timeout(limit(timeouts_.request))
                        .skip_body()
                        .send();
    if (!response) return fail(response.error());
    if (!is_success(response->status)) return fail(bad_status(upload_failure, response->status));
    return {};
}

Result<void> HubClient::upload_bytes(std::string_view url, std::span<const std::uint8_t> bytes) {
    return upload_bytes(url, std::as_bytes(bytes));
}

Result<json::Json> HubClient::step_request(std::string_view hand_token, std::string_view operation_id,
                                           std::string body) {
    if (auto id = check_operation_id(operation_id); !id) return fail(with_cause(step_msgs.failure, id.error()));
    auto auth = bearer(hand_token);
    if (!auth) return fail(with_cause(step_msgs.failure, auth.error()));
    auto response = Call(client_, step_msgs.failure)
                        .to(base_url_ + operation_path(operation_id, "computer_use/step"))
                        .method(Method::Post)
                        .header(std::move(*auth))
                        .json(std::move(body))
                        .timeout(limit(timeouts_.computer_use_step))
                        .body_on_success()
                        .send();
    if (!response) return fail(response.error());
    if (response->status == 401) return fail(kicked_error());
    if (!is_success(response->status)) return fail(bad_status(step_msgs.failure, response->status));
    if (response->body_error) return fail(with_cause(step_msgs.parse, *response->body_error));
    auto value = json::parse_strict(response->body);
    if (!value) return fail(with_cause(step_msgs.parse, value.error()));
    return value;
}

Result<json::Json> HubClient::computer_use_step(std::string_view hand_token, std::string_view operation_id,
                                                const json::Json& body) {
    return step_request(hand_token, operation_id, json::dump_compact(body));
}

Result<json::Json> HubClient::computer_use_step(std::string_view hand_token, std::string_view operation_id,
                                                const json::OrderedJson& body) {
    return step_request(hand_token, operation_id, json::dump_compact(body));
}

// Both readings of the signed-in account ask the same question of the Hub.
Result<http::Response> HubClient::ask_me(std::string_view cookie) {
    auto header = session_cookie(cookie);
    if (!header) return fail(with_cause(me_msgs.failure, header.error()));
    return Call(client_, me_msgs.failure)
        .to(base_url_ + "/api/auth/me")
        .method(Method::Get)
        .header(std::move(*header))
        .timeout(limit(timeouts_.request))
        .send();
}

Result<std::optional<std::string>> HubClient::me(std::string_view cookie) {
    auto response = ask_me(cookie);
    if (!response) return fail(response.error());
    // The status is not looked at: the record alone says whether the session is signed in.
    auto record = decode_body(*response, me_msgs.parse, &decode_me);
    if (!record) return fail(record.error());
    if (!record->ok) return fail(not_ok(record->message, me_msgs.fallback));
    return std::move(record->email);
}

Result<bool> HubClient::session_is_active(std::string_view cookie) {
    auto response = ask_me(cookie);
    if (!response) return fail(response.error());
    const long status = response->status;
    auto record = decode_body(*response, me_msgs.parse, &decode_me);
    if (!record) {
        if (is_success(status) || status == 401) return fail(record.error());
        return fail(bad_status(me_msgs.failure, status));
    }
    if (is_success(status)) return record->ok;
    if (status == 401) return false;
    return fail(bad_status(me_msgs.failure, status));
}

Result<WipedString> HubClient::issue_client_session(std::string_view hand_token) {
    auto auth = bearer(hand_token);
    if (!auth) return fail(with_cause(session_failure, auth.error()));
    auto response = Call(client_, session_failure)
                        .to(base_url_ + "/api/hands/session")
                        .method(Method::Post)
                        .header(std::move(*auth))
                        .timeout(limit(timeouts_.request))
                        .skip_body()
                        .send();
    if (!response) return fail(response.error());
    // The cookie is read before the status is looked at; both copies of the secret are wiped.
    std::optional<std::string> cookie = read_session_cookie(*response);
    response->wipe();
    const bool has_cookie = cookie.has_value();
    WipedString value = has_cookie ? WipedString(std::move(*cookie)) : WipedString();
    if (response->status == 401) return fail(kicked_error());
    if (!is_success(response->status)) return fail(bad_status(session_failure, response->status));
    if (!has_cookie) return fail("未能更新登录会话，请稍后重试");
    return value;
}

Result<void> HubClient::logout_hand(std::string_view hand_token) {
    return sign_out("/api/hands/logout", bearer(hand_token), logout_hand_failure);
}

Result<void> HubClient::logout_browser_session(std::string_view cookie) {
    return sign_out("/api/auth/logout", session_cookie(cookie), logout_browser_failure);
}

// Both sign-outs: a credential the Hub no longer knows (401) is already signed out.
Result<void> HubClient::sign_out(std::string_view path, Result<Header> credential, std::string_view failure) {
    if (!credential) return fail(with_cause(failure, credential.error()));
    auto response = Call(client_, failure)
                        .to(base_url_ + std::string(path))
                        .method(Method::Post)
                        .header(std::move(*credential))
                        .timeout(limit(timeouts_.request))
                        .skip_body()
                        .send();
    if (!response) return fail(response.error());
    if (is_success(response->status) || response->status == 401) return {};
    return fail(bad_status(failure, response->status));
}

}  // namespace velto::hub
