// Sign-in, session renewal, sign-out and goodbye against the simulated Hub over real HTTP.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/text.hpp"
#include "ops/sign_in.hpp"
#include "ops_test_support.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"

using namespace velto;
using ops::RenewStatus;
using ops_test::credentials_of;
using ops_test::LogCapture;
using ops_test::RunningHub;
using velto::testing::same_credentials;

namespace {

using Json = nlohmann::json;

// The device name the app computes once at start-up and hands to every sign-in.
const std::string device = "desk-7";

hub_sim::Fault answer(const std::string& method, const std::string& path, int status,
                      std::optional<std::string> body = std::nullopt) {
    hub_sim::Fault f;
    f.method = method;
    f.path = path;
    f.status = status;
    f.body_text = std::move(body);
    f.count = 1;
    return f;
}

class Flows : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(hub.started()); }

    std::filesystem::path session_file() const { return home.data_dir() / "session.json"; }
    std::filesystem::path machine_id_file() const { return home.data_dir() / "machine_id"; }
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const auto& r : hub.sim.requests()) out.push_back(r.method + " " + r.path);
        return out;
    }
    // The secrets that must never reach a log line.
    void expect_no_secrets(const LogCapture& logs, const session::Credentials& c) const {
        const std::string all = logs.all();
        for (const auto* secret : {&c.hand_token, &c.cookie}) {
            if (!text::is_blank(secret->view())) {
                EXPECT_EQ(all.find(secret->str()), std::string::npos);
            }
        }
    }

    velto::testing::TempHome home;
    RunningHub hub;
};

// ---- sign-in ----

TEST_F(Flows, SignInRegistersTheHandWithAClientSessionAndSavesIt) {
    const std::string page_cookie = hub.sim.create_web_session("user@velto.test");
    LogCapture logs;
    auto signed_in = ops::sign_in_from_session_cookie(hub.url(), "  " + page_cookie + "\t", device);
    ASSERT_TRUE(signed_in) << signed_in.error().chain();

    auto hands = hub.sim.hands();
    ASSERT_EQ(hands.size(), 1u);
    EXPECT_EQ(signed_in->email.str(), "user@velto.test");
    EXPECT_EQ(signed_in->hand_id.str(), hands[0].id);
    EXPECT_EQ(signed_in->hand_token.str(), hands[0].token);
    EXPECT_EQ(signed_in->machine_id.str(), velto::testing::read_file(machine_id_file()));
    EXPECT_EQ(hands[0].machine_id, signed_in->machine_id.str());
    EXPECT_EQ(hands[0].device_name, device) << "the name given at start-up, not one looked up mid-request";
    // The window gets a session of the client's own, not the page's.
    EXPECT_NE(signed_in->cookie.str(), page_cookie);
    EXPECT_TRUE(hub.sim.web_session_valid(signed_in->cookie.str()));
    EXPECT_EQ(paths(),
              (std::vector<std::string>{"GET /api/auth/me", "POST /api/hands/register", "POST /api/hands/session"}));
    EXPECT_EQ(hub.sim.requests()[0].header_values("Cookie"), std::vector<std::string>{"velto_session=" + page_cookie});

    auto stored = session::restore(hub.url());
    ASSERT_TRUE(stored && *stored);
    EXPECT_TRUE(same_credentials(**stored, *signed_in));
    EXPECT_TRUE(logs.warnings().empty());
    expect_no_secrets(logs, *signed_in);

    // A second sign-in on this computer keeps its machine identifier.
    auto again = ops::sign_in_from_session_cookie(hub.url(), hub.sim.create_web_session("user@velto.test"), device);
    ASSERT_TRUE(again) << again.error().chain();
    EXPECT_EQ(again->machine_id, signed_in->machine_id);
}

TEST_F(Flows, SignInWithABlankValueMakesNoCall) {
    for (const char* value : {"", " \t\n", "\u3000\u00a0"}) {
        auto result = ops::sign_in_from_session_cookie(hub.url(), value, device);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().outermost(), "登录会话无效");
    }
    EXPECT_TRUE(hub.sim.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(machine_id_file()));
}

TEST_F(Flows, FailedSignInsSaveNothing) {
    const struct {
        hub_sim::Fault fault;
        const char* error;  // empty: Kicked
        bool machine_id_created;
    } cases[] = {
        {answer("GET", "/api/auth/me", 200, R"({"ok":true,"email":" \t "})"), "无法确认登录账号", false},
        {answer("GET", "/api/auth/me", 200, R"({"ok":true})"), "无法确认登录账号", false},
        {answer("GET", "/api/auth/me", 401, R"({"ok":false})"), "登录已过期", false},
        {answer("POST", "/api/hands/register", 200, R"({"ok":false})"), "无法登记这台客户端", true},
        {answer("POST", "/api/hands/register", 500), "登记 Hand 失败（HTTP 500 Internal Server Error）", true},
        {answer("POST", "/api/hands/session", 401), "", true},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(machine_id_file());
        hub.sim.add_fault(c.fault);
        auto result =
            ops::sign_in_from_session_cookie(hub.url(), hub.sim.create_web_session("user@velto.test"), device);
        ASSERT_FALSE(result) << c.fault.path;
        if (*c.error == '\0') {
            EXPECT_TRUE(is_kicked(result.error())) << result.error().chain();
        } else {
            EXPECT_EQ(result.error().outermost(), c.error);
        }
        EXPECT_FALSE(std::filesystem::exists(session_file())) << c.fault.path;
        EXPECT_EQ(std::filesystem::exists(machine_id_file()), c.machine_id_created) << c.error;
        hub.sim.clear_faults();
    }
}

TEST_F(Flows, SignInKeepsThePagesCookieWhenNoClientSessionIsIssued) {
    const std::string page_cookie = hub.sim.create_web_session("user@velto.test");
    hub.sim.add_fault(answer("POST", "/api/hands/session", 500));
    LogCapture logs;
    auto signed_in = ops::sign_in_from_session_cookie(hub.url(), page_cookie, device);
    ASSERT_TRUE(signed_in) << signed_in.error().chain();
    EXPECT_EQ(signed_in->cookie.str(), page_cookie);
    EXPECT_TRUE(signed_in->has_hand_token());

    auto stored = session::restore(hub.url());
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ((*stored)->cookie.str(), page_cookie);
    EXPECT_EQ((*stored)->hand_token, signed_in->hand_token);
    EXPECT_EQ((*stored)->hand_id, signed_in->hand_id);
    EXPECT_EQ(logs.warnings(),
              std::vector<std::string>{"未能更新窗口登录会话，将继续使用当前登录会话：续期登录会话失败（HTTP 500）"});
    expect_no_secrets(logs, *signed_in);
}

TEST_F(Flows, CompleteLoginFailures) {
    const auto registered = [&] { return hub.sim.hands().empty() ? hub_sim::Hand{} : hub.sim.hands().back(); };
    const struct {
        const char* machine_id;
        std::optional<hub_sim::Fault> fault;
        const char* error;  // empty: Kicked
        bool keeps_new_hand;
        std::size_t requests;
    } cases[] = {
        // Registration refused: the credentials stay exactly as they were.
        {"not-a-uuid", std::nullopt, "本机标识无效，请重试", false, 0},
        // Taken offline while the client session is issued: the new Hand id and token stay, the page's cookie too.
        {ops_test::test_machine_id, answer("POST", "/api/hands/session", 401), "", true, 2},
    };
    for (const auto& c : cases) {
        hub.sim.clear_requests();
        if (c.fault) hub.sim.add_fault(*c.fault);
        session::Credentials credentials;
        credentials.email = "user@velto.test";
        credentials.cookie = hub.sim.create_web_session("user@velto.test");
        credentials.machine_id = c.machine_id;
        const session::Credentials before = credentials;

        auto result = ops::complete_login(hub.url(), credentials, device);
        ASSERT_FALSE(result) << c.error;
        if (*c.error == '\0') {
            EXPECT_TRUE(is_kicked(result.error())) << result.error().chain();
        } else {
            EXPECT_EQ(result.error().outermost(), c.error);
        }
        EXPECT_EQ(hub.sim.requests().size(), c.requests) << c.error;
        if (c.keeps_new_hand) {
            EXPECT_EQ(credentials.hand_id.str(), registered().id);
            EXPECT_EQ(credentials.hand_token.str(), registered().token);
            EXPECT_EQ(credentials.cookie, before.cookie);
        } else {
            EXPECT_TRUE(same_credentials(credentials, before));
        }
        EXPECT_FALSE(std::filesystem::exists(session_file()));
        hub.sim.clear_faults();
    }
}

// A directory in the place of session.json: it can be neither replaced nor removed.
TEST_F(Flows, AnUnwritableSessionFileIsReportedByEachFlow) {
    std::filesystem::create_directories(session_file() / "blocker");
    LogCapture logs;

    auto signed_in = ops::sign_in_from_session_cookie(hub.url(), hub.sim.create_web_session("user@velto.test"), device);
    ASSERT_FALSE(signed_in);
    EXPECT_FALSE(is_kicked(signed_in.error()));
    ASSERT_EQ(hub.sim.hands().size(), 1u);

    // Renewal: the error is returned, the credentials in memory keep the new cookie.
    auto credentials = credentials_of(hub.sim.hands()[0]);
    auto renewed = ops::ensure_client_session(hub.url(), credentials);
    ASSERT_FALSE(renewed);
    EXPECT_FALSE(is_kicked(renewed.error()));
    EXPECT_TRUE(hub.sim.web_session_valid(credentials.cookie.str()));

    EXPECT_TRUE(logs.warnings().empty());
    ops::sign_out_client(hub.url(), credentials);
    auto warnings = logs.warnings();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("退出时未能清除本机会话文件：")) << warnings[0];
    EXPECT_GT(warnings[0].size(), std::string("退出时未能清除本机会话文件：").size());
    expect_no_secrets(logs, credentials);
}

// ---- renewal ----

TEST_F(Flows, RenewalKeepsALiveCookieOrIssuesAndSavesANewOne) {
    enum class Cookie { Live, Empty, Expired };
    const struct {
        Cookie cookie;
        RenewStatus status;
        std::vector<std::string> requests;
    } cases[] = {
        {Cookie::Live, RenewStatus::StillActive, {"GET /api/auth/me"}},
        {Cookie::Empty, RenewStatus::Renewed, {"POST /api/hands/session"}},
        {Cookie::Expired, RenewStatus::Renewed, {"GET /api/auth/me", "POST /api/hands/session"}},
    };
    const auto hand = hub.sim.register_hand("user@velto.test", ops_test::test_machine_id);
    for (const auto& c : cases) {
        hub.sim.clear_requests();
        std::filesystem::remove(session_file());
        std::string cookie = c.cookie == Cookie::Empty ? " " : hub.sim.create_web_session("user@velto.test");
        if (c.cookie == Cookie::Expired) hub.sim.expire_web_session(cookie);
        auto credentials = credentials_of(hand, cookie);

        auto status = ops::ensure_client_session(hub.url(), credentials);
        ASSERT_TRUE(status) << status.error().chain();
        EXPECT_EQ(*status, c.status);
        EXPECT_EQ(paths(), c.requests);
        if (c.status == RenewStatus::StillActive) {
            EXPECT_EQ(credentials.cookie.str(), cookie);
            EXPECT_FALSE(std::filesystem::exists(session_file()));
        } else {
            EXPECT_NE(credentials.cookie.str(), cookie);
            EXPECT_TRUE(hub.sim.web_session_valid(credentials.cookie.str()));
            auto stored = session::restore(hub.url());
            ASSERT_TRUE(stored && *stored);
            EXPECT_TRUE(same_credentials(**stored, credentials));
        }
    }
}

TEST_F(Flows, RenewalOfAHandTakenOfflineIsKickedAndSavesNothing) {
    const auto hand = hub.sim.register_hand("user@velto.test", ops_test::test_machine_id);
    ASSERT_TRUE(hub.sim.take_offline(hand.id));
    auto credentials = credentials_of(hand);
    auto status = ops::ensure_client_session(hub.url(), credentials);
    ASSERT_FALSE(status);
    EXPECT_TRUE(is_kicked(status.error())) << status.error().chain();
    EXPECT_TRUE(credentials.cookie.empty());
    EXPECT_FALSE(std::filesystem::exists(session_file()));
}

TEST_F(Flows, RenewalErrors) {
    const auto hand = hub.sim.register_hand("user@velto.test", ops_test::test_machine_id);
    const struct {
        std::optional<hub_sim::Fault> fault;
        bool registered;
        const char* cookie;
        const char* error;
        std::size_t requests;
    } cases[] = {
        {std::nullopt, false, "", "尚未登记到平台", 0},
        {answer("POST", "/api/hands/session", 500), true, "", "续期登录会话失败（HTTP 500）", 1},
        {answer("POST", "/api/hands/session", 200, R"({"ok":true})"), true, "", "未能更新登录会话，请稍后重试", 1},
        {answer("GET", "/api/auth/me", 502, "bad gateway"), true, "some-cookie", "检查登录态失败（HTTP 502）", 1},
    };
    for (const auto& c : cases) {
        hub.sim.clear_requests();
        if (c.fault) hub.sim.add_fault(*c.fault);
        auto credentials = credentials_of(hand, c.cookie);
        if (!c.registered) credentials.hand_token = "  ";
        auto status = ops::ensure_client_session(hub.url(), credentials);
        ASSERT_FALSE(status) << c.error;
        EXPECT_FALSE(is_kicked(status.error()));
        EXPECT_EQ(status.error().outermost(), c.error);
        EXPECT_EQ(hub.sim.requests().size(), c.requests) << c.error;
        EXPECT_FALSE(std::filesystem::exists(session_file()));
        hub.sim.clear_faults();
    }
}

// ---- sign-out ----

TEST_F(Flows, SignOutEndsBothSessionsAndDeletesTheFile) {
    const auto hand = hub.sim.register_hand("user@velto.test", ops_test::test_machine_id);
    const auto credentials = credentials_of(hand, hub.sim.create_web_session("user@velto.test"));
    ASSERT_TRUE(session::save(hub.url(), credentials));

    LogCapture logs;
    ops::sign_out_client(hub.url(), credentials);
    EXPECT_EQ(paths(), (std::vector<std::string>{"POST /api/auth/logout", "POST /api/hands/logout"}));
    EXPECT_FALSE(hub.sim.web_session_valid(credentials.cookie.str()));
    EXPECT_TRUE(hub.sim.hand(hand.id)->signed_out);
    EXPECT_FALSE(std::filesystem::exists(session_file()));
    EXPECT_TRUE(logs.warnings().empty());
}

TEST_F(Flows, SignOutDeletesTheFileWhateverTheHubSays) {
    const auto hand = hub.sim.register_hand("user@velto.test", ops_test::test_machine_id);
    const struct {
        std::string hub_url;
        bool cookie;
        bool token;
        bool faults;
        std::vector<std::string> warnings;
        std::size_t requests;
    } cases[] = {
        {hub.url(), false, false, false, {}, 0},
        {"not a hub", true, true, false, {}, 0},
        {hub.url(),
         true,
         true,
         true,
         {"退出时未能作废窗口会话：退出登录失败（HTTP 500）", "退出时未能注销本机客户端：注销客户端失败（HTTP 503）"},
         2},
    };
    for (const auto& c : cases) {
        hub.sim.clear_requests();
        if (c.faults) {
            hub.sim.add_fault(answer("POST", "/api/auth/logout", 500));
            hub.sim.add_fault(answer("POST", "/api/hands/logout", 503));
        }
        auto credentials = credentials_of(hand, c.cookie ? hub.sim.create_web_session("user@velto.test") : " ");
        if (!c.token) credentials.hand_token = "";
        ASSERT_TRUE(session::save(hub.url(), credentials_of(hand, "x")));

        LogCapture logs;
        ops::sign_out_client(c.hub_url, credentials);
        EXPECT_EQ(hub.sim.requests().size(), c.requests) << c.hub_url;
        EXPECT_EQ(logs.warnings(), c.warnings);
        EXPECT_FALSE(std::filesystem::exists(session_file())) << c.hub_url;
        expect_no_secrets(logs, credentials);
    }
}

// ---- goodbye ----

TEST_F(Flows, GoodbyeSendsOneOfflineHeartbeat) {
    const auto hand = hub.sim.register_hand("user@velto.test", ops_test::test_machine_id);
    for (bool enabled : {true, false}) {
        hub.sim.clear_requests();
        ops::goodbye(hub.url(), session::Session(credentials_of(hand)), enabled);
        auto requests = hub.sim.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].path, "/api/hands/heartbeat");
        EXPECT_EQ(requests[0].body, fmt::format(R"({{"version":"0.69.12","online":false,"enabled":{}}})", enabled));
        EXPECT_EQ(requests[0].header_values("Authorization"), std::vector<std::string>{"Bearer " + hand.token});
        EXPECT_FALSE(hub.sim.hand(hand.id)->online);
    }
}

TEST_F(Flows, GoodbyeWithoutTokenSendsNothingAndOnlyUnexpectedFailuresAreLogged) {
    const auto hand = hub.sim.register_hand("user@velto.test", ops_test::test_machine_id);
    auto no_token = credentials_of(hand);
    no_token.hand_token = " ";
    const struct {
        session::Session session;
        std::optional<int> status;
        std::vector<std::string> warnings;
        std::size_t requests;
    } cases[] = {
        {session::Session(), std::nullopt, {}, 0},
        {session::Session(no_token), std::nullopt, {}, 0},
        {session::Session(credentials_of(hand)), 401, {}, 1},
        {session::Session(credentials_of(hand)), 503, {"退出前同步离线状态未完成：同步在线状态失败（HTTP 503）"}, 1},
    };
    for (const auto& c : cases) {
        hub.sim.clear_requests();
        if (c.status) hub.sim.add_fault(answer("POST", "/api/hands/heartbeat", *c.status));
        LogCapture logs;
        ops::goodbye(hub.url(), c.session, true);
        EXPECT_EQ(hub.sim.requests().size(), c.requests);
        EXPECT_EQ(logs.warnings(), c.warnings);
    }
    // An unusable Hub address is dropped without a word.
    LogCapture logs;
    ops::goodbye("ftp://nowhere", session::Session(credentials_of(hand)), true);
    EXPECT_TRUE(logs.warnings().empty());
}

}  // namespace
