// The simulated Hub as a program and through its control API: the web sign-in pages and the
// control calls that the other tests and the demos rely on.

#include "hub_sim/hub_sim.hpp"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>

#include "hub/hub_client.hpp"
#include "test_env.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using hub_sim::Json;

std::string first_line(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

TEST(HubSimProgram, ServesTheWebSignInUntilTerminated) {
    testing::TempDir dir;
    const auto out = dir.path() / "sim.out";
    auto program =
        testing::ChildProcess::spawn({std::string(VELTO_TEST_BINARY_DIR) + "/velto-hub-sim", "--port", "0"}, {}, out);
    ASSERT_TRUE(testing::eventually([&] { return first_line(out).starts_with("http://127.0.0.1:"); }, 10s));
    httplib::Client web(first_line(out));

    auto root = web.Get("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->status, 302);
    EXPECT_EQ(root->get_header_value("Location"), "/login");

    auto login_page = web.Get("/login");
    ASSERT_TRUE(login_page);
    for (const char* part : {"<form", R"(name="email")", R"(type="password")", R"(type="submit")"})
        EXPECT_NE(login_page->body.find(part), std::string::npos) << part;

    auto signed_in = web.Post("/login", "email=ann%40example.com&password=x", "application/x-www-form-urlencoded");
    ASSERT_TRUE(signed_in);
    EXPECT_EQ(signed_in->status, 303);
    EXPECT_EQ(signed_in->get_header_value("Location"), "/app");
    const std::string set_cookie = signed_in->get_header_value("Set-Cookie");
    EXPECT_TRUE(set_cookie.starts_with("velto_session=")) << set_cookie;
    EXPECT_NE(set_cookie.find("; Path=/"), std::string::npos);
    EXPECT_NE(set_cookie.find("HttpOnly"), std::string::npos);
    const std::string cookie = set_cookie.substr(0, set_cookie.find(';'));

    auto anonymous = web.Get("/app");
    ASSERT_TRUE(anonymous);
    EXPECT_EQ(anonymous->status, 302);
    EXPECT_EQ(anonymous->get_header_value("Location"), "/login");

    const httplib::Headers with_cookie{{"Cookie", cookie}};
    auto workspace = web.Get("/app/me", with_cookie);
    ASSERT_TRUE(workspace);
    EXPECT_EQ(workspace->status, 200);
    // What the client's page scripts look for.
    for (const char* part : {R"(id="meVer")", R"(id="meSuper")", R"(id="logout")", R"(id="admRail")",
                             R"(id="meRailAv")", R"(id="chatCol")", R"(class="admtop")", R"(<nav class="rail">)",
                             R"(class="me rail-btn" data-tab="me" href="/app/me")", R"(class="tip")",
                             "fetch('/api/auth/logout', {method: 'POST'", "ann@example.com"})
        EXPECT_NE(workspace->body.find(part), std::string::npos) << part;

    auto root_signed_in = web.Get("/", with_cookie);
    EXPECT_EQ(root_signed_in->get_header_value("Location"), "/app");
    EXPECT_EQ(web.Get("/admin", with_cookie)->status, 200);

    auto signed_out = web.Post("/api/auth/logout", with_cookie, "", "");
    EXPECT_EQ(signed_out->status, 200);
    EXPECT_EQ(web.Get("/app", with_cookie)->status, 302);

    ::kill(program.pid(), SIGTERM);
    EXPECT_EQ(program.wait_for(10s), 0);
}

TEST(HubSimControl, DrivesTheHubOverHttp) {
    hub_sim::HubSim sim;
    ASSERT_TRUE(sim.start());
    httplib::Client control(sim.base_url());
    auto post = [&](const std::string& path, const Json& body) {
        auto res = control.Post(path, body.dump(), "application/json");
        EXPECT_TRUE(res && res->status == 200) << path << (res ? res->body : "");
        return res ? Json::parse(res->body) : Json();
    };

    Json hand = post("/_sim/hands", {{"email", "ann@example.com"}, {"machine_id", "m-1"}});
    const std::string token = hand["token"];
    Json queued = post("/_sim/operations",
                       {{"hand_id", hand["id"]}, {"kind", "computer_use"}, {"payload", {{"goal", "打开记事本"}}}});
    const std::string op = queued["id"];
    post("/_sim/operations/" + op + "/answers", {{"answers", Json::array({Json{{"status", "continue"}}})}});

    auto client = *hub::HubClient::create(sim.base_url());
    auto items = client.pull_pending(token);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ(items->front().payload, (Json{{"goal", "打开记事本"}}));
    EXPECT_EQ(*client.computer_use_step(token, op, Json{{"step", 1}}), (Json{{"status", "continue"}}));
    EXPECT_EQ((*client.computer_use_step(token, op, Json{{"step", 2}}))["status"], "done") << "the default answer";

    auto presigned = client.presign_attachment(token, op, "s.png", "image/png", 3);
    ASSERT_TRUE(presigned);
    ASSERT_TRUE(client.upload_bytes(presigned->url, std::as_bytes(std::span("\xff\x00\x01", 3))));
    auto requests = control.Get("/_sim/requests");
    Json log = Json::parse(requests->body);
    const Json& upload = log.back();
    EXPECT_EQ(upload["method"], "PUT");
    EXPECT_EQ(upload["body_encoding"], "base64");
    EXPECT_EQ(upload["body"], "/wAB");
    EXPECT_EQ(Json::parse(control.Get("/_sim/operations")->body)[0]["step_requests"].size(), 2u);

    post("/_sim/faults", {{"method", "POST"}, {"path", "/api/hands/heartbeat"}, {"status", 503}, {"count", 1}});
    EXPECT_EQ(client.heartbeat(token, true, true).error().message(), "同步在线状态失败（HTTP 503）");
    EXPECT_TRUE(client.heartbeat(token, true, true)) << "the fault wore off";

    std::string session = post("/_sim/sessions", {{"email", "ann@example.com"}})["cookie"];
    EXPECT_EQ(*client.session_is_active(session), true);
    post("/_sim/sessions/expire", {{"cookie", session}});
    EXPECT_EQ(*client.session_is_active(session), false);

    post("/_sim/hands/" + hand["id"].get<std::string>() + "/offline", Json::object());
    EXPECT_TRUE(is_kicked(client.heartbeat(token, true, true).error()));

    EXPECT_EQ(control.Delete("/_sim/requests")->status, 200);
    EXPECT_EQ(Json::parse(control.Get("/_sim/requests")->body).size(), 0u);
    EXPECT_EQ(control.Get("/_sim/ui")->status, 200);
}

}  // namespace
}  // namespace velto
