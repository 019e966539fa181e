// The Hub client against the simulated Hub over real HTTP on loopback: exact requests, the 401
// rules, status, parse and ok-false messages, redirects, time-outs and transport failures.

#include "hub/hub_client.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/product.hpp"
#include "hub_sim/hub_sim.hpp"
#include "test_env.hpp"

namespace velto::hub {
namespace {

using hub_sim::BodyFault;
using hub_sim::Fault;
using Headers = std::vector<std::pair<std::string, std::string>>;
using namespace std::chrono_literals;

constexpr const char* machine = "1b4e28ba-2fa1-11d2-883f-0016d3cca427";
constexpr const char* email = "user@example.com";
constexpr const char* device_name = "test-pc";

// The heartbeat body, which announces this build's version.
std::string version_body(bool online, bool enabled) {
    return R"({"version":")" + std::string(product::client_version) + R"(","online":)" + (online ? "true" : "false") +
           R"(,"enabled":)" + (enabled ? "true" : "false") + "}";
}

template <class T>
std::optional<Error> error_of(const Result<T>& result) {
    if (result) return std::nullopt;
    return result.error();
}

Fault answer(std::string method, std::string path, int status, std::optional<std::string> body = std::nullopt) {
    Fault f;
    f.method = std::move(method);
    f.path = std::move(path);
    f.status = status;
    f.body_text = std::move(body);
    return f;
}
Fault broken(std::string method, std::string path, BodyFault body, int status = 200) {
    Fault f = answer(std::move(method), std::move(path), status);
    f.body = body;
    return f;
}
Fault with_headers(std::string path, Headers headers) {
    Fault f = answer("POST", std::move(path), 200);
    f.headers = std::move(headers);
    return f;
}
Fault redirect_loop(std::string path, std::optional<int> count) {
    Fault f;
    f.path = std::move(path);
    f.count = count;
    f.redirect_loop = true;
    f.status = 307;  // keeps the method and body, so a followed chain ends at the real endpoint
    return f;
}
Fault delayed(std::string path, double seconds) {
    Fault f;
    f.path = std::move(path);
    f.delay_s = seconds;
    return f;
}
Fault dropped(std::string path) {
    Fault f;
    f.path = std::move(path);
    f.count = 1;
    f.drop = true;
    return f;
}

// Header names lower-cased and sorted, so that a comparison says exactly which headers went out.
Headers normalized(Headers headers) {
    for (auto& [name, value] : headers) std::ranges::transform(name, name.begin(), ::tolower);
    std::ranges::sort(headers);
    return headers;
}

struct HubClientTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(sim.start());
        hand = sim.register_hand(email, machine);
        cookie = sim.create_web_session(email);
        op = sim.queue_operation(hand.id, "screenshot", {{"screen", 0}});
        sim.clear_requests();
    }

    HubClient client(Timeouts timeouts = {}) const {
        auto made = HubClient::create(sim.base_url(), timeouts);
        if (!made) throw std::runtime_error(made.error().chain());
        return std::move(*made);
    }

    session::Credentials credentials() const {
        session::Credentials c;
        c.email = email;
        c.cookie = cookie;
        c.machine_id = machine;
        return c;
    }

    std::string host() const { return "127.0.0.1:" + std::to_string(sim.port()); }

    hub_sim::HubSim sim;
    hub_sim::Hand hand;
    std::string cookie;
    std::string op;
};

using Fx = HubClientTest;

// ---- the exact request of each endpoint's success path ----

struct Wire {
    std::string method;
    std::string path;
    Headers headers;
    std::string body;
    std::string query = "";
};

struct ExactCase {
    const char* name;
    // Makes the call, checks its result and the Hub's state, and returns the request expected on the wire.
    std::function<Wire(Fx&)> run;
};

class ExactRequest : public Fx, public ::testing::WithParamInterface<ExactCase> {};

TEST_P(ExactRequest, GoesOutAsSpecifiedAndSucceeds) {
    Wire expected = GetParam().run(*this);
    auto received = sim.requests();
    ASSERT_FALSE(received.empty());
    const auto& got = received.back();
    EXPECT_EQ(got.method, expected.method);
    EXPECT_EQ(got.path, expected.path);
    EXPECT_EQ(got.query, expected.query);
    expected.headers.emplace_back("Host", host());
    EXPECT_EQ(normalized(got.headers), normalized(expected.headers));
    EXPECT_EQ(got.body, expected.body);
}

Wire json_post(std::string path, std::string auth_name, std::string auth_value, std::string body) {
    Headers headers{{auth_name, auth_value}, {"Content-Length", std::to_string(body.size())}};
    if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
    return Wire{"POST", std::move(path), std::move(headers), std::move(body)};
}

Wire bearer_post(const Fx& t, std::string path, std::string body = "") {
    return json_post(std::move(path), "Authorization", "Bearer " + t.hand.token, std::move(body));
}

INSTANTIATE_TEST_SUITE_P(
    Endpoints, ExactRequest,
    ::testing::Values(
        ExactCase{"register_hand",
                  [](Fx& t) {
                      auto creds = t.credentials();
                      creds.machine_id = std::string(" ") + machine;  // sent as held, not trimmed
                      auto result = t.client().register_hand(creds, device_name);
                      EXPECT_TRUE(result) << result.error().chain();
                      const auto registered = t.sim.hands().back();
                      EXPECT_EQ(result->hand_id, registered.id);
                      EXPECT_EQ(result->token.str(), registered.token);
                      return json_post("/api/hands/register", "Cookie", "velto_session=" + t.cookie,
                                       std::string(R"({"machine_id":" )") + machine +
                                           R"(","device_name":"test-pc","os":"linux","version":")" +
                                           std::string(product::client_version) + R"("})");
                  }},
        ExactCase{"heartbeat",
                  [](Fx& t) {
                      auto result = t.client().heartbeat(t.hand.token, true, false);
                      EXPECT_TRUE(result);
                      auto h = t.sim.hand(t.hand.id);
                      EXPECT_TRUE(h->online);
                      EXPECT_FALSE(h->enabled);
                      return bearer_post(t, "/api/hands/heartbeat", version_body(true, false));
                  }},
        ExactCase{"pull_pending",
                  [](Fx& t) {
                      auto items = t.client().pull_pending(t.hand.token);
                      EXPECT_TRUE(items);
                      EXPECT_EQ(items->size(), 1u);
                      if (items && items->size() == 1) {
                          EXPECT_EQ(items->front().id, t.op);
                          EXPECT_EQ(items->front().kind, "screenshot");
                          EXPECT_EQ(items->front().status, "pending");
                          EXPECT_EQ(items->front().payload, (json::Json{{"screen", 0}}));
                      }
                      return bearer_post(t, "/api/hands/operations/pull");
                  }},
        ExactCase{"report_status_only",
                  [](Fx& t) {
                      EXPECT_TRUE(t.client().report_status_with_attachment(t.hand.token, t.op, "running", std::nullopt,
                                                                           std::nullopt));
                      EXPECT_EQ(t.sim.operation(t.op)->status, "running");
                      return bearer_post(t, "/api/hands/operations/" + t.op + "/status", R"({"status":"running"})");
                  }},
        ExactCase{"report_status_with_attachment",
                  [](Fx& t) {
                      AttachmentRef ref{"attachments/x/1-s.png", "s.png", "image/png", 3};
                      EXPECT_TRUE(
                          t.client().report_status_with_attachment(t.hand.token, t.op, "done", "已截取屏幕", ref));
                      auto history = t.sim.operation(t.op)->history;
                      EXPECT_EQ(history.back().message, "已截取屏幕");
                      EXPECT_EQ((*history.back().attachment)["size"], 3);
                      return bearer_post(t, "/api/hands/operations/" + t.op + "/status",
                                         R"({"status":"done","message":"已截取屏幕","attachment":)"
                                         R"({"key":"attachments/x/1-s.png","filename":"s.png",)"
                                         R"("content_type":"image/png","size":3}})");
                  }},
        ExactCase{"presign_attachment",
                  [](Fx& t) {
                      auto upload = t.client().presign_attachment(t.hand.token, t.op, "s.png", "image/png", 3);
                      EXPECT_TRUE(upload);
                      EXPECT_TRUE(upload->url.starts_with(t.sim.base_url() + "/_upload/"));
                      EXPECT_FALSE(upload->key.empty());
                      return bearer_post(t, "/api/hands/operations/" + t.op + "/attachment/presign",
                                         R"({"filename":"s.png","content_type":"image/png","size":3})");
                  }},
        ExactCase{"upload_bytes",
                  [](Fx& t) {
                      auto c = t.client();
                      auto upload = c.presign_attachment(t.hand.token, t.op, "s.png", "image/png", 6);
                      const std::string png("\x89PNG\0\xff", 6);
                      EXPECT_TRUE(c.upload_bytes(upload->url, std::as_bytes(std::span(png))));
                      EXPECT_EQ(t.sim.upload(upload->key)->bytes, png);
                      // Nothing of the Hand's identity and no Content-Type goes to the storage address.
                      auto query = upload->url.substr(upload->url.find('?') + 1);
                      return Wire{"PUT", "/_upload/" + upload->key, {{"Content-Length", "6"}}, png, query};
                  }},
        ExactCase{"computer_use_step",
                  [](Fx& t) {
                      json::Json answer = {{"status", "continue"}, {"action", {{"kind", "wait"}, {"seconds", 1}}}};
                      t.sim.script_answers(t.op, {answer});
                      json::OrderedJson body = {
                          {"step", 1}, {"last_action", nullptr}, {"history", json::OrderedJson::array()}};
                      auto result = t.client().computer_use_step(t.hand.token, t.op, body);
                      EXPECT_TRUE(result);
                      EXPECT_EQ(*result, answer);
                      return bearer_post(t, "/api/hands/operations/" + t.op + "/computer_use/step",
                                         R"({"step":1,"last_action":null,"history":[]})");
                  }},
        ExactCase{"me",
                  [](Fx& t) {
                      auto result = t.client().me(t.cookie);
                      EXPECT_TRUE(result);
                      EXPECT_EQ(*result, std::optional<std::string>(email));
                      return Wire{"GET", "/api/auth/me", {{"Cookie", "velto_session=" + t.cookie}}, ""};
                  }},
        ExactCase{"session_is_active",
                  [](Fx& t) {
                      auto result = t.client().session_is_active(t.cookie);
                      EXPECT_TRUE(result);
                      EXPECT_TRUE(*result);
                      return Wire{"GET", "/api/auth/me", {{"Cookie", "velto_session=" + t.cookie}}, ""};
                  }},
        ExactCase{"issue_client_session",
                  [](Fx& t) {
                      auto result = t.client().issue_client_session(t.hand.token);
                      EXPECT_TRUE(result);
                      EXPECT_FALSE(result->empty());
                      EXPECT_NE(result->str(), t.cookie);
                      EXPECT_TRUE(t.sim.web_session_valid(result->str()));
                      return bearer_post(t, "/api/hands/session");
                  }},
        ExactCase{"logout_hand",
                  [](Fx& t) {
                      EXPECT_TRUE(t.client().logout_hand(t.hand.token));
                      EXPECT_TRUE(t.sim.hand(t.hand.id)->signed_out);
                      return bearer_post(t, "/api/hands/logout");
                  }},
        ExactCase{"logout_browser_session",
                  [](Fx& t) {
                      EXPECT_TRUE(t.client().logout_browser_session(t.cookie));
                      EXPECT_FALSE(t.sim.web_session_valid(t.cookie));
                      return json_post("/api/auth/logout", "Cookie", "velto_session=" + t.cookie, "");
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- 401 ----

using Call = std::function<std::optional<Error>(HubClient&, const Fx&)>;

std::optional<Error> do_register(HubClient& c, const Fx& t) {
    return error_of(c.register_hand(t.credentials(), device_name));
}
std::optional<Error> do_heartbeat(HubClient& c, const Fx& t) {
    return error_of(c.heartbeat(t.hand.token, true, true));
}
std::optional<Error> do_pull(HubClient& c, const Fx& t) {
    return error_of(c.pull_pending(t.hand.token));
}
std::optional<Error> do_status(HubClient& c, const Fx& t) {
    return error_of(c.report_status_with_attachment(t.hand.token, t.op, "running", std::nullopt, std::nullopt));
}
std::optional<Error> do_presign(HubClient& c, const Fx& t) {
    return error_of(c.presign_attachment(t.hand.token, t.op, "s.png", "image/png", 1));
}
std::optional<Error> do_upload(HubClient& c, const Fx& t) {
    return error_of(c.upload_bytes(t.sim.base_url() + "/_upload/nothing?sig=x", std::as_bytes(std::span("png", 3))));
}
std::optional<Error> do_step(HubClient& c, const Fx& t) {
    return error_of(c.computer_use_step(t.hand.token, t.op, json::Json{{"step", 1}}));
}
std::optional<Error> do_me(HubClient& c, const Fx& t) {
    return error_of(c.me(t.cookie));
}
std::optional<Error> do_active(HubClient& c, const Fx& t) {
    return error_of(c.session_is_active(t.cookie));
}
std::optional<Error> do_renew(HubClient& c, const Fx& t) {
    return error_of(c.issue_client_session(t.hand.token));
}
std::optional<Error> do_logout_hand(HubClient& c, const Fx& t) {
    return error_of(c.logout_hand(t.hand.token));
}
std::optional<Error> do_logout_web(HubClient& c, const Fx& t) {
    return error_of(c.logout_browser_session(t.cookie));
}

struct KickCase {
    const char* name;
    Call call;
};

class KickedOn401 : public Fx, public ::testing::WithParamInterface<KickCase> {};

TEST_P(KickedOn401, IsRecognisedThroughAddedContext) {
    ASSERT_TRUE(sim.take_offline(hand.id));
    auto c = client();
    auto error = GetParam().call(c, *this);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(is_kicked(*error));
    EXPECT_EQ(error->message(), kicked_message);
    EXPECT_TRUE(is_kicked(error->context("同步未完成").context("外层")));
    EXPECT_EQ(sim.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(HandTokenEndpoints, KickedOn401,
                         ::testing::Values(KickCase{"heartbeat", do_heartbeat}, KickCase{"pull", do_pull},
                                           KickCase{"status", do_status}, KickCase{"presign", do_presign},
                                           KickCase{"computer_use_step", do_step},
                                           KickCase{"issue_client_session", do_renew}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HubClientTest, Other401RulesAreNotKicked) {
    ASSERT_TRUE(sim.take_offline(hand.id));  // the token and its client sessions are refused
    sim.expire_web_session(cookie);
    auto c = client();

    EXPECT_FALSE(do_logout_hand(c, *this).has_value()) << "a 401 on the Hand sign-out is success";
    EXPECT_FALSE(do_logout_web(c, *this).has_value()) << "a 401 on the web sign-out is success";

    auto reg = do_register(c, *this);
    ASSERT_TRUE(reg);
    EXPECT_EQ(reg->chain(), "登录已过期，请重新登录");
    EXPECT_FALSE(is_kicked(*reg));

    auto active = c.session_is_active(cookie);
    ASSERT_TRUE(active);
    EXPECT_FALSE(*active);

    auto me = do_me(c, *this);  // the body is read whatever the status: the Hub's own message
    ASSERT_TRUE(me);
    EXPECT_EQ(me->chain(), "未登录");
    EXPECT_FALSE(is_kicked(*me));

    sim.add_fault(answer("PUT", "/_upload/*", 401));
    auto upload = do_upload(c, *this);
    ASSERT_TRUE(upload);
    EXPECT_EQ(upload->chain(), "上传截图失败（HTTP 401）");
    EXPECT_FALSE(is_kicked(*upload));
}

// ---- status, parse and ok-false messages ----

struct AnswerCase {
    const char* name;
    Fault fault;
    Call call;
    std::optional<std::string> message;  // absent: the call succeeds
    bool with_cause = false;
};

constexpr const char* pull_path = "/api/hands/operations/pull";
constexpr const char* beat_path = "/api/hands/heartbeat";
constexpr const char* reg_path = "/api/hands/register";
constexpr const char* me_path = "/api/auth/me";
constexpr const char* ops_path = "/api/hands/operations/*";

class HubAnswers : public Fx, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(HubAnswers, GiveTheEndpointsMessage) {
    const auto& p = GetParam();
    sim.add_fault(p.fault);
    auto c = client();
    auto error = p.call(c, *this);
    if (!p.message) {
        EXPECT_FALSE(error.has_value()) << error->chain();
        return;
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message(), *p.message);
    EXPECT_EQ(error->cause() != nullptr, p.with_cause) << error->chain();
    EXPECT_FALSE(is_kicked(*error));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HubAnswers,
    ::testing::Values(
        AnswerCase{"pull_503", answer("POST", pull_path, 503), do_pull, "拉取操作失败（HTTP 503）"},
        AnswerCase{"register_500", answer("POST", reg_path, 500), do_register,
                   "登记 Hand 失败（HTTP 500 Internal Server Error）"},
        AnswerCase{"register_unknown_code", answer("POST", reg_path, 599), do_register, "登记 Hand 失败（HTTP 599）"},
        AnswerCase{"heartbeat_empty_body", broken("POST", beat_path, BodyFault::Empty), do_heartbeat,
                   "心跳接口响应无法解析", true},
        AnswerCase{"pull_malformed", broken("POST", pull_path, BodyFault::Malformed), do_pull, "操作列表无法解析",
                   true},
        AnswerCase{"pull_item_without_status", answer("POST", pull_path, 200, R"({"ok":true,"items":[{"id":"x"}]})"),
                   do_pull, "操作列表无法解析", true},
        AnswerCase{"heartbeat_duplicate_key", answer("POST", beat_path, 200, R"({"ok":true,"ok":true})"), do_heartbeat,
                   "心跳接口响应无法解析", true},
        AnswerCase{"heartbeat_ok_wrong_type", answer("POST", beat_path, 200, R"({"ok":"yes"})"), do_heartbeat,
                   "心跳接口响应无法解析", true},
        AnswerCase{"heartbeat_huge_body", broken("POST", beat_path, BodyFault::Huge), do_heartbeat, std::nullopt},
        AnswerCase{"heartbeat_ok_false_default", answer("POST", beat_path, 200, R"({"ok":false})"), do_heartbeat,
                   "同步在线状态失败"},
        AnswerCase{"heartbeat_ok_false_empty_message", answer("POST", beat_path, 200, R"({"ok":false,"message":""})"),
                   do_heartbeat, ""},
        AnswerCase{"status_ok_false_message", answer("POST", ops_path, 200, R"({"ok":false,"message":"操作已取消"})"),
                   do_status, "操作已取消"},
        AnswerCase{"status_ok_false_null_message", answer("POST", ops_path, 200, R"({"ok":false,"message":null})"),
                   do_status, "更新操作状态失败"},
        AnswerCase{"register_ok_false", answer("POST", reg_path, 200, R"({"ok":false})"), do_register,
                   "无法登记这台客户端"},
        AnswerCase{"register_empty_token", answer("POST", reg_path, 200, R"({"ok":true,"hand_id":"h","token":""})"),
                   do_register, "登记接口未返回令牌"},
        AnswerCase{"register_no_hand", answer("POST", reg_path, 200, R"({"ok":true,"token":"t"})"), do_register,
                   "登记接口未返回 Hand"},
        AnswerCase{"register_parse", broken("POST", reg_path, BodyFault::Malformed), do_register,
                   "登记接口响应无法解析", true},
        AnswerCase{"presign_without_method",
                   answer("POST", ops_path, 200, R"({"ok":true,"url":"http://s/u","key":"k"})"), do_presign,
                   std::nullopt},
        AnswerCase{"presign_empty_key", answer("POST", ops_path, 200, R"({"ok":true,"url":"http://s/u","key":""})"),
                   do_presign, "上传对象无效"},
        AnswerCase{"presign_no_url", answer("POST", ops_path, 200, R"({"ok":true,"key":"k"})"), do_presign,
                   "上传地址无效"},
        AnswerCase{"presign_ok_false", answer("POST", ops_path, 200, R"({"ok":false})"), do_presign,
                   "申请截图上传地址失败"},
        AnswerCase{"presign_parse", broken("POST", ops_path, BodyFault::Empty), do_presign, "上传地址响应无法解析",
                   true},
        AnswerCase{"upload_403", answer("PUT", "/_upload/*", 403), do_upload, "上传截图失败（HTTP 403）"},
        AnswerCase{"step_malformed", broken("POST", ops_path, BodyFault::Malformed), do_step, "下一步结果无法解析",
                   true},
        AnswerCase{"step_ok_false_is_an_answer", answer("POST", ops_path, 200, R"({"ok":false})"), do_step,
                   std::nullopt},
        AnswerCase{"step_502", answer("POST", ops_path, 502), do_step, "请求下一步本机操作失败（HTTP 502）"},
        AnswerCase{"me_500_ok_false", answer("GET", me_path, 500, R"({"ok":false})"), do_me, "登录已过期"},
        AnswerCase{"me_malformed", broken("GET", me_path, BodyFault::Malformed), do_me, "用户信息无法解析", true},
        AnswerCase{"active_500_malformed", broken("GET", me_path, BodyFault::Malformed, 500), do_active,
                   "检查登录态失败（HTTP 500）"},
        AnswerCase{"active_401_malformed", broken("GET", me_path, BodyFault::Malformed, 401), do_active,
                   "用户信息无法解析", true},
        AnswerCase{"active_503_ok_true", answer("GET", me_path, 503, R"({"ok":true})"), do_active,
                   "检查登录态失败（HTTP 503）"},
        AnswerCase{"renew_without_cookie", answer("POST", "/api/hands/session", 200, R"({"ok":true})"), do_renew,
                   "未能更新登录会话，请稍后重试"},
        AnswerCase{"renew_500", answer("POST", "/api/hands/session", 500), do_renew, "续期登录会话失败（HTTP 500）"},
        AnswerCase{"logout_hand_500", answer("POST", "/api/hands/logout", 500), do_logout_hand,
                   "注销客户端失败（HTTP 500）"},
        AnswerCase{"logout_web_503", answer("POST", "/api/auth/logout", 503), do_logout_web,
                   "退出登录失败（HTTP 503）"},
        AnswerCase{"logout_web_body_ignored", broken("POST", "/api/auth/logout", BodyFault::Malformed), do_logout_web,
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HubClientTest, SessionIsActiveTakesOkOnlyFromSuccessfulAnswers) {
    auto c = client();
    for (auto fault : {answer("GET", me_path, 401, R"({"ok":true})"),
                       answer("GET", me_path, 200, R"({"ok":false,"message":"expired"})")}) {
        sim.clear_faults();
        sim.add_fault(fault);
        auto active = c.session_is_active(cookie);
        ASSERT_TRUE(active) << active.error().chain();
        EXPECT_FALSE(*active);
    }
}

// ---- Set-Cookie of the session renewal ----

TEST_F(HubClientTest, RenewalReadsTheFirstUsableSessionCookie) {
    struct Case {
        Headers set_cookies;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {{{"Set-Cookie", "VELTO_SESSION=abc%41; Path=/"}}, "abcA"},
        {{{"Set-Cookie", "velto_session =x"},
          {"Set-Cookie", "velto_session=; Max-Age=0"},
          {"Set-Cookie", "velto_session=good; Path=/"}},
         "good"},
        {{{"Set-Cookie", "velto_session =x"}}, std::nullopt},
    };
    auto c = client();
    for (const auto& k : cases) {
        sim.clear_faults();
        sim.add_fault(with_headers("/api/hands/session", k.set_cookies));
        auto result = c.issue_client_session(hand.token);
        if (k.expected) {
            ASSERT_TRUE(result) << result.error().chain();
            EXPECT_EQ(result->str(), *k.expected);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().chain(), "未能更新登录会话，请稍后重试");
        }
    }
}

// ---- refused before anything is sent ----

TEST_F(HubClientTest, RefusedInputsSendNothing) {
    struct Case {
        const char* name;
        std::function<std::optional<Error>(HubClient&)> call;
        std::string message;
    };
    auto with = [this](std::string cookie_value, std::string machine_id) {
        auto creds = credentials();
        creds.cookie = cookie_value;
        creds.machine_id = machine_id;
        return creds;
    };
    const Case cases[] = {
        {"blank_cookie", [&](HubClient& c) { return error_of(c.register_hand(with(" \t", machine), device_name)); },
         "缺少登录会话，请重新登录"},
        {"empty_cookie", [&](HubClient& c) { return error_of(c.register_hand(with("", machine), device_name)); },
         "缺少登录会话，请重新登录"},
        {"machine_not_uuid",
         [&](HubClient& c) { return error_of(c.register_hand(with(cookie, "not-a-uuid"), device_name)); },
         "本机标识无效，请重试"},
        {"machine_short",
         [&](HubClient& c) {
             return error_of(c.register_hand(with(cookie, "1b4e28ba-2fa1-11d2-883f-0016d3cca42"), device_name));
         },
         "本机标识无效，请重试"},
        {"operation_id_with_path",
         [&](HubClient& c) {
             return error_of(
                 c.report_status_with_attachment(hand.token, "x/../../logout", "done", std::nullopt, std::nullopt));
         },
         "更新操作状态失败"},
        {"operation_id_empty",
         [&](HubClient& c) { return error_of(c.presign_attachment(hand.token, "", "s.png", "image/png", 1)); },
         "申请截图上传地址失败"},
        {"operation_id_query",
         [&](HubClient& c) { return error_of(c.computer_use_step(hand.token, "a?b", json::Json::object())); },
         "请求下一步本机操作失败"},
        {"token_with_line_break",
         [&](HubClient& c) { return error_of(c.heartbeat(hand.token + "\r\nX-Injected: 1", true, true)); },
         "同步在线状态失败"},
        {"cookie_with_line_break", [&](HubClient& c) { return error_of(c.me(cookie + "\nX-Injected: 1")); },
         "检查登录态失败"},
    };
    auto c = client();
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto error = k.call(c);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->message(), k.message);
    }
    EXPECT_TRUE(sim.requests().empty());
}

TEST(HubClientCreate, NormalisesTheUrlOrRefusesIt) {
    auto bad = HubClient::create("ftp://hub.example");
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().chain(), "Hub 地址须以 https:// 或 http:// 开头");

    hub_sim::HubSim sim;
    ASSERT_TRUE(sim.start());
    auto hand = sim.register_hand(email, machine);
    auto c = HubClient::create("  " + sim.base_url() + "///");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->base_url(), sim.base_url());
    EXPECT_TRUE(c->heartbeat(hand.token, true, true));
    EXPECT_EQ(sim.requests().back().path, "/api/hands/heartbeat");
}

// ---- redirects and time-outs ----

TEST_F(HubClientTest, FiveRedirectsInARowFailButFourAreFollowed) {
    auto c = client();
    sim.add_fault(redirect_loop(beat_path, 4));
    EXPECT_TRUE(c.heartbeat(hand.token, true, true));
    EXPECT_EQ(sim.requests().size(), 5u);
    EXPECT_EQ(sim.requests().back().body, version_body(true, true));

    sim.clear_requests();
    sim.add_fault(redirect_loop(beat_path, std::nullopt));
    auto error = c.heartbeat(hand.token, true, true);
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error().message(), "同步在线状态失败");
    ASSERT_NE(error.error().cause(), nullptr);
    EXPECT_EQ(sim.requests().size(), 5u) << "the fifth redirect is not followed";
}

TEST_F(HubClientTest, ADelayPastTheTimeOutFailsWithinIt) {
    auto c = client(Timeouts{.request = 400ms, .computer_use_step = 5s});
    sim.add_fault(delayed(pull_path, 5));
    const auto start = std::chrono::steady_clock::now();
    auto result = c.pull_pending(hand.token);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "拉取操作失败");
    EXPECT_NE(result.error().cause(), nullptr);
    EXPECT_LT(elapsed, 3s);
}

TEST_F(HubClientTest, TheComputerUseStepHasItsOwnLongerTimeOut) {
    auto c = client(Timeouts{.request = 300ms, .computer_use_step = 5s});
    sim.add_fault(delayed(ops_path, 1));
    EXPECT_TRUE(c.computer_use_step(hand.token, op, json::Json{{"step", 1}}));
    sim.add_fault(delayed(beat_path, 1));
    auto beat = c.heartbeat(hand.token, true, true);
    ASSERT_FALSE(beat);
    EXPECT_EQ(beat.error().message(), "同步在线状态失败");
}

// ---- no answer at all ----

struct UnreachableCase {
    const char* name;
    Call call;
    std::string failure;
};

const UnreachableCase unreachable_cases[] = {
    {"register", do_register, "登记 Hand 失败"},
    {"heartbeat", do_heartbeat, "同步在线状态失败"},
    {"pull", do_pull, "拉取操作失败"},
    {"status", do_status, "更新操作状态失败"},
    {"presign", do_presign, "申请截图上传地址失败"},
    {"step", do_step, "请求下一步本机操作失败"},
    {"me", do_me, "检查登录态失败"},
    {"active", do_active, "检查登录态失败"},
    {"renew", do_renew, "续期登录会话失败"},
    {"logout_hand", do_logout_hand, "注销客户端失败"},
    {"logout_web", do_logout_web, "退出登录失败"},
};

TEST_F(HubClientTest, AClosedPortGivesEachFailureMessageWithTheTransportCause) {
    const std::string dead = "http://127.0.0.1:" + std::to_string(velto::testing::closed_port());
    auto c = *HubClient::create(dead);
    for (const auto& k : unreachable_cases) {
        SCOPED_TRACE(k.name);
        auto error = k.call(c, *this);
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->message(), k.failure);
        ASSERT_NE(error->cause(), nullptr);
        EXPECT_FALSE(error->cause()->message().empty());
    }
    auto upload = c.upload_bytes(dead + "/_upload/x", std::as_bytes(std::span("p", 1)));
    ASSERT_FALSE(upload);
    EXPECT_EQ(upload.error().message(), "上传截图失败");
    EXPECT_NE(upload.error().cause(), nullptr);
}

TEST_F(HubClientTest, ADroppedConnectionIsATransportFailure) {
    sim.add_fault(dropped(beat_path));
    auto c = client();
    auto error = do_heartbeat(c, *this);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->message(), "同步在线状态失败");
    EXPECT_NE(error->cause(), nullptr);
    EXPECT_TRUE(do_heartbeat(c, *this) == std::nullopt) << "the next request gets through";
}

// ---- bodies that are not to be read are not waited for ----

// Serves one connection: reads the request, sends the status line and headers of an answer whose
// body is announced but held back until the test ends or a few seconds pass. A client that waits
// for that body returns only after it went out.
class StallingServer {
public:
    explicit StallingServer(std::string head) : head_(std::move(head)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~StallingServer() {
        {
            std::lock_guard lock(mu_);
            released_ = true;
        }
        cv_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    bool body_sent() const {
        std::lock_guard lock(mu_);
        return body_sent_;
    }

private:
    void serve() {
        int fd = ::accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        std::string request;
        char buffer[4096];
        while (request.find("\r\n\r\n") == std::string::npos) {
            ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        const std::string body = R"({"ok":true,"message":"held back until the client waited for it"})";
        const std::string head = head_ + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        ::send(fd, head.data(), head.size(), MSG_NOSIGNAL);
        ::send(fd, body.data(), 1, MSG_NOSIGNAL);
        std::unique_lock lock(mu_);
        if (!cv_.wait_for(lock, 5s, [this] { return released_; })) {
            ::send(fd, body.data() + 1, body.size() - 1, MSG_NOSIGNAL);
            body_sent_ = true;
        }
        lock.unlock();
        ::close(fd);
    }

    std::string head_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool released_ = false;
    bool body_sent_ = false;
};

struct UnreadBodyCase {
    const char* name;
    std::string head;
    std::function<std::optional<Error>(HubClient&, const Fx&, const std::string& url)> call;
    std::optional<std::string> message;  // absent: success
    bool kicked = false;

    friend void PrintTo(const UnreadBodyCase& c, std::ostream* os) { *os << c.name; }
};

class UnreadBody : public Fx, public ::testing::WithParamInterface<UnreadBodyCase> {};

TEST_P(UnreadBody, IsNotWaitedFor) {
    const auto& p = GetParam();
    StallingServer server(p.head);
    auto c = *HubClient::create(server.url());
    auto error = p.call(c, *this, server.url());
    EXPECT_FALSE(server.body_sent()) << "the call waited for a body it does not read";
    if (!p.message) {
        EXPECT_FALSE(error.has_value()) << error->chain();
        return;
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->chain(), *p.message);
    EXPECT_EQ(is_kicked(*error), p.kicked);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadBody,
    ::testing::Values(UnreadBodyCase{"pull_503", "HTTP/1.1 503 Service Unavailable\r\n",
                                     [](HubClient& c, const Fx& t, const std::string&) { return do_pull(c, t); },
                                     "拉取操作失败（HTTP 503）"},
                      UnreadBodyCase{"heartbeat_401", "HTTP/1.1 401 Unauthorized\r\n",
                                     [](HubClient& c, const Fx& t, const std::string&) { return do_heartbeat(c, t); },
                                     std::string(kicked_message), true},
                      UnreadBodyCase{"register_500", "HTTP/1.1 500 Internal Server Error\r\n",
                                     [](HubClient& c, const Fx& t, const std::string&) { return do_register(c, t); },
                                     "登记 Hand 失败（HTTP 500 Internal Server Error）"},
                      UnreadBodyCase{"step_502", "HTTP/1.1 502 Bad Gateway\r\n",
                                     [](HubClient& c, const Fx& t, const std::string&) { return do_step(c, t); },
                                     "请求下一步本机操作失败（HTTP 502）"},
                      UnreadBodyCase{"renew_200", "HTTP/1.1 200 OK\r\nSet-Cookie: velto_session=fresh; Path=/\r\n",
                                     [](HubClient& c, const Fx& t, const std::string&) -> std::optional<Error> {
                                         auto cookie = c.issue_client_session(t.hand.token);
                                         if (!cookie) return cookie.error();
                                         EXPECT_EQ(cookie->str(), "fresh");
                                         return std::nullopt;
                                     },
                                     std::nullopt},
                      UnreadBodyCase{"logout_hand_200", "HTTP/1.1 200 OK\r\n",
                                     [](HubClient& c, const Fx& t, const std::string&) { return do_logout_hand(c, t); },
                                     std::nullopt},
                      UnreadBodyCase{"logout_web_401", "HTTP/1.1 401 Unauthorized\r\n",
                                     [](HubClient& c, const Fx& t, const std::string&) { return do_logout_web(c, t); },
                                     std::nullopt},
                      UnreadBodyCase{"upload_403", "HTTP/1.1 403 Forbidden\r\n",
                                     [](HubClient& c, const Fx&, const std::string& url) {
                                         return error_of(
                                             c.upload_bytes(url + "/put?sig=x", std::as_bytes(std::span("png", 3))));
                                     },
                                     "上传截图失败（HTTP 403）"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HubClientTest, ABodyCutShortByTheTimeOutIsAReadFailure) {
    StallingServer server("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n");
    auto c = *HubClient::create(server.url(), Timeouts{.request = 300ms, .computer_use_step = 300ms});
    auto beat = c.heartbeat(hand.token, true, true);
    ASSERT_FALSE(beat);
    EXPECT_EQ(beat.error().message(), "心跳接口响应无法解析");
    EXPECT_NE(beat.error().cause(), nullptr);
    EXPECT_FALSE(is_kicked(beat.error()));
}

TEST(HubClientTls, AnUntrustedCertificateIsATransportFailure) {
    testing::TempDir dir;
    const auto key = (dir.path() / "key.pem").string();
    const auto cert = (dir.path() / "cert.pem").string();
    auto openssl = testing::ChildProcess::spawn({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                                                 key, "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1"},
                                                {}, dir.path() / "openssl.log");
    ASSERT_EQ(openssl.wait_for(30s), 0);

    httplib::SSLServer server(cert.c_str(), key.c_str());
    ASSERT_TRUE(server.is_valid());
    server.Post(".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"ok":true})", "application/json");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&] { server.listen_after_bind(); });
    testing::eventually([&] { return server.is_running(); }, 5s);

    auto c = HubClient::create("https://127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(c);
    auto beat = c->heartbeat("token", true, true);
    server.stop();
    serving.join();
    ASSERT_FALSE(beat);
    EXPECT_EQ(beat.error().message(), "同步在线状态失败");
    ASSERT_NE(beat.error().cause(), nullptr);
    EXPECT_NE(beat.error().cause()->message().find("certificate"), std::string::npos) << beat.error().chain();
}

// ---- nesting ----

TEST_F(HubClientTest, AnswersNestedAMillionLevelsDeepAreParseErrors) {
    const std::string deep = std::string(1'000'000, '[') + std::string(1'000'000, ']');
    const std::string too_deep = "JSON nested deeper than " + std::to_string(json::max_depth) + " levels";
    struct Case {
        const char* path;
        std::string body;
        Call call;
        const char* message;
    };
    for (const auto& c : {
             Case{pull_path, R"({"ok":true,"items":[{"id":"a","status":"pending","payload":)" + deep + "}]}", do_pull,
                  "操作列表无法解析"},
             Case{ops_path, R"({"status":"continue","action":)" + deep + "}", do_step, "下一步结果无法解析"},
         }) {
        auto fault = answer("POST", c.path, 200, c.body);
        fault.count = 1;
        sim.add_fault(fault);
        auto hub = client();
        auto error = c.call(hub, *this);
        ASSERT_TRUE(error.has_value()) << c.message;
        EXPECT_EQ(error->message(), c.message);
        ASSERT_NE(error->cause(), nullptr) << c.message;
        EXPECT_EQ(error->cause()->message(), too_deep);
    }
}

}  // namespace
}  // namespace velto::hub
