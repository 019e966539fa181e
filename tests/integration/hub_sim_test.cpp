// The simulated Hub as a program and through its control API: the web sign-in pages and the
// control calls that the other tests and the demos rely on.

#include "hub_sim/hub_sim.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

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

// What a client that reads everything sees of one exchange over a fresh connection.
struct Wire {
    enum class End { Closed, Reset, Quiet };  // FIN, RST, or no byte within the quiet time
    std::string head;                         // status line and headers
    std::string body;                         // the body bytes received
    End end = End::Quiet;
    std::chrono::milliseconds took{0};

    std::size_t content_length() const {
        auto at = head.find("Content-Length: ");
        return at == std::string::npos ? 0 : std::stoul(head.substr(at + 16));
    }
    bool complete() const { return body.size() == content_length(); }
};

Wire exchange(int port, const std::string& method, const std::string& path, const std::string& token,
              const std::string& body, std::chrono::milliseconds quiet) {
    const auto started = std::chrono::steady_clock::now();
    Wire wire;
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        ::close(fd);
        ADD_FAILURE() << "cannot connect";
        return wire;
    }
    std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!token.empty()) request += "Authorization: Bearer " + token + "\r\n";
    request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string raw;
    std::string buffer(1 << 16, '\0');
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) == 0) {
            wire.end = Wire::End::Quiet;
            break;
        }
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n > 0) {
            raw.append(buffer.data(), static_cast<std::size_t>(n));
            continue;
        }
        wire.end = n == 0 ? Wire::End::Closed : errno == ECONNRESET ? Wire::End::Reset : Wire::End::Quiet;
        break;
    }
    ::close(fd);
    auto split = raw.find("\r\n\r\n");
    wire.head = raw.substr(0, split);
    wire.body = split == std::string::npos ? "" : raw.substr(split + 4);
    wire.took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    return wire;
}

// A simulator with one Hand and one pending operation.
struct SimWithHand {
    hub_sim::HubSim sim;
    hub_sim::Hand hand;
    std::string op;

    SimWithHand() {
        EXPECT_TRUE(sim.start());
        hand = sim.register_hand("ann@example.com", "m-1");
        op = sim.queue_operation(hand.id, "mouse_move", Json{{"x", 1}});
    }
    Wire pull(std::chrono::milliseconds quiet = 5s) {
        return exchange(sim.port(), "POST", "/api/hands/operations/pull", hand.token, "{}", quiet);
    }
    Wire heartbeat(std::chrono::milliseconds quiet = 5s) {
        return exchange(sim.port(), "POST", "/api/hands/heartbeat", hand.token,
                        R"({"version":"1","online":true,"enabled":true})", quiet);
    }
};

hub_sim::Fault on_path(std::string path, hub_sim::Delivery delivery = hub_sim::Delivery::Normal) {
    hub_sim::Fault f;
    f.path = std::move(path);
    f.delivery = delivery;
    return f;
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

TEST(HubSimFaults, ResetSendsPartOfTheRealAnswerThenResetsTheConnection) {
    SimWithHand hub;
    const Wire whole = hub.pull();
    auto fault = on_path("/api/hands/operations/pull", hub_sim::Delivery::Reset);
    fault.partial_bytes = 10;
    hub.sim.add_fault(fault);

    const Wire cut = hub.pull();
    EXPECT_TRUE(cut.head.starts_with("HTTP/1.1 200")) << cut.head;
    EXPECT_EQ(cut.content_length(), whole.body.size()) << "the headers announce the whole answer";
    EXPECT_EQ(cut.body, whole.body.substr(0, 10));
    EXPECT_EQ(cut.end, Wire::End::Reset);

    // With nothing to cut, the connection is reset before any answer.
    auto empty = on_path("/api/hands/heartbeat", hub_sim::Delivery::Reset);
    empty.status = 200;
    empty.body = hub_sim::BodyFault::Empty;
    hub.sim.add_fault(empty);
    const Wire nothing = hub.heartbeat();
    EXPECT_EQ(nothing.head, "");
    EXPECT_EQ(nothing.end, Wire::End::Reset);
    EXPECT_LT(nothing.took, 2s);
}

TEST(HubSimFaults, TruncateClosesShortOfTheContentLength) {
    SimWithHand hub;
    hub.sim.add_fault(on_path("/api/hands/operations/pull", hub_sim::Delivery::Truncate));
    const Wire cut = hub.pull();
    EXPECT_GT(cut.content_length(), 0u);
    EXPECT_EQ(cut.body.size(), cut.content_length() / 2) << "half the body by default";
    EXPECT_EQ(cut.end, Wire::End::Closed);
}

TEST(HubSimFaults, StallSendsNothingMoreUntilTheClientGivesUpOrTheLimitPasses) {
    SimWithHand hub;
    auto fault = on_path("/api/hands/operations/pull", hub_sim::Delivery::Stall);
    fault.partial_bytes = 5;
    fault.count = 1;
    hub.sim.add_fault(fault);
    const Wire held = hub.pull(800ms);
    EXPECT_EQ(held.end, Wire::End::Quiet);
    EXPECT_EQ(held.body.size(), 5u);

    // The client library gives up at its own timeout.
    fault.count.reset();
    hub.sim.add_fault(fault);
    hub::Timeouts quick;
    quick.request = 700ms;
    auto client = *hub::HubClient::create(hub.sim.base_url(), quick);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.pull_pending(hub.hand.token));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 3s);

    // Bounded: closed once max_s has passed.
    hub.sim.clear_faults();
    fault.max_s = 0.5;
    hub.sim.add_fault(fault);
    const Wire bounded = hub.pull(10s);
    EXPECT_EQ(bounded.end, Wire::End::Closed);
    EXPECT_EQ(bounded.body.size(), 5u);
    EXPECT_GE(bounded.took, 400ms);
    EXPECT_LT(bounded.took, 3s);
}

TEST(HubSimFaults, StopEndsStalledAndSlowAnswersPromptly) {
    auto hub = std::make_unique<SimWithHand>();
    auto stall = on_path("/api/hands/operations/pull", hub_sim::Delivery::Stall);
    stall.max_s = 60;
    hub->sim.add_fault(stall);
    auto slow = on_path("/api/hands/heartbeat", hub_sim::Delivery::Slow);
    slow.max_s = 60;
    slow.bytes_per_s = 0.1;
    hub->sim.add_fault(slow);
    Wire held, trickled;
    std::thread puller([&] { held = hub->pull(30s); });
    std::thread beater([&] { trickled = hub->heartbeat(30s); });
    std::this_thread::sleep_for(500ms);

    const auto stopping = std::chrono::steady_clock::now();
    hub->sim.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 2s);
    puller.join();
    beater.join();
    EXPECT_EQ(held.end, Wire::End::Closed);
    EXPECT_FALSE(held.complete());
    EXPECT_EQ(trickled.end, Wire::End::Closed);
    EXPECT_EQ(trickled.body.size(), 1u) << trickled.body;
}

TEST(HubSimFaults, SlowBodyTricklesAtTheRateUpToItsLimit) {
    SimWithHand hub;
    auto fault = on_path("/api/hands/heartbeat", hub_sim::Delivery::Slow);
    fault.status = 200;
    fault.body_text = R"({"ok":true})";  // 11 bytes: the first at once, then one every 50 ms
    fault.bytes_per_s = 20;
    fault.count = 1;
    hub.sim.add_fault(fault);
    const Wire slow = hub.heartbeat();
    EXPECT_EQ(slow.body, R"({"ok":true})");
    EXPECT_EQ(slow.end, Wire::End::Closed);
    EXPECT_GE(slow.took, 450ms);
    EXPECT_LT(slow.took, 3s);

    // One byte a second by default, after the partial bytes sent at once.
    fault.bytes_per_s = 1;
    fault.partial_bytes = 8;
    hub.sim.add_fault(fault);
    const Wire paced = hub.heartbeat();
    EXPECT_EQ(paced.body, R"({"ok":true})");
    EXPECT_GE(paced.took, 1900ms) << "8 bytes and one more at once, then one a second";
    EXPECT_LT(paced.took, 4s);
    const Wire quiet = [&] {
        hub.sim.add_fault(fault);
        return hub.heartbeat(700ms);
    }();
    EXPECT_EQ(quiet.end, Wire::End::Quiet);
    EXPECT_EQ(quiet.body, R"({"ok":tru)");

    fault.max_s = 0.3;
    fault.partial_bytes.reset();
    hub.sim.add_fault(fault);
    const Wire bounded = hub.heartbeat();
    EXPECT_EQ(bounded.end, Wire::End::Closed);
    EXPECT_EQ(bounded.body, "{");
}

TEST(HubSimFaults, HugeBodyOf50MegabytesIsStreamed) {
    SimWithHand hub;
    hub_sim::Fault fault = on_path("/api/hands/heartbeat");
    fault.body = hub_sim::BodyFault::Huge;
    fault.huge_bytes = 50u << 20;
    hub.sim.add_fault(fault);
    const Wire huge = hub.heartbeat(10s);
    EXPECT_EQ(huge.content_length(), 50u << 20);
    ASSERT_TRUE(huge.complete());
    EXPECT_TRUE(huge.body.starts_with(R"({"ok":true,"pad":"xxx)"));
    EXPECT_TRUE(huge.body.ends_with(R"(xxx"})"));
    EXPECT_EQ(std::count(huge.body.begin(), huge.body.end(), 'x'), (50 << 20) - 20);
    auto client = *hub::HubClient::create(hub.sim.base_url());
    EXPECT_TRUE(client.heartbeat(hub.hand.token, true, true)) << "the client reads it whole";
}

TEST(HubSimFaults, BodyTextCarriesInvalidUtf8AndDuplicateKeys) {
    SimWithHand hub;
    const std::string invalid = "{\"ok\":true,\"message\":\"\xff\xfe\xc3\"}";
    auto fault = on_path("/api/hands/heartbeat");
    fault.count = 1;
    fault.body_text = invalid;
    hub.sim.add_fault(fault);
    EXPECT_EQ(hub.heartbeat().body, invalid);

    fault.body_text = R"({"ok":false,"ok":true})";
    hub.sim.add_fault(fault);
    EXPECT_EQ(hub.heartbeat().body, R"({"ok":false,"ok":true})");

    // Over the control API, bytes that are not UTF-8 go as base64.
    httplib::Client control(hub.sim.base_url());
    auto added =
        control.Post("/_sim/faults",
                     Json{{"path", "/api/hands/heartbeat"}, {"count", 1}, {"body_base64", "eyJvayI6IP8ifQ=="}}.dump(),
                     "application/json");
    ASSERT_EQ(added->status, 200) << added->body;
    EXPECT_EQ(hub.heartbeat().body, "{\"ok\": \xff\"}");
}

// "[[[…", inner, "…]]]" with n brackets each side.
std::string arrays_around(const std::string& inner, std::size_t n) {
    return std::string(n, '[') + inner + std::string(n, ']');
}

TEST(HubSimFaults, NestDepthWrapsThePulledPayloadAMillionLevelsDeep) {
    SimWithHand hub;
    const std::string plain = hub.pull().body;
    const std::string payload = R"({"x":1})";
    ASSERT_NE(plain.find(R"("payload":{"x":1})"), std::string::npos) << plain;

    auto fault = on_path("/api/hands/operations/pull");
    fault.nest_depth = 1'000'000;
    fault.nest_at = "/items/0/payload";
    hub.sim.add_fault(fault);
    const Wire deep = hub.pull(10s);
    ASSERT_TRUE(deep.complete());
    std::string expected = plain;
    expected.replace(plain.find(payload), payload.size(), arrays_around(payload, 1'000'000));
    EXPECT_TRUE(deep.body == expected) << deep.body.substr(0, 200);

    // Objects instead, through the control API.
    hub.sim.clear_faults();
    httplib::Client control(hub.sim.base_url());
    Json json_fault = {{"path", "/api/hands/operations/pull"},
                       {"nest_depth", 3},
                       {"nest_at", "/items/0/payload"},
                       {"nest_kind", "object"}};
    ASSERT_EQ(control.Post("/_sim/faults", json_fault.dump(), "application/json")->status, 200);
    Json items = Json::parse(hub.pull().body)["items"];
    EXPECT_EQ(items[0]["payload"], Json::parse(R"({"n":{"n":{"n":{"x":1}}}})"));
    EXPECT_EQ(items[0]["id"], hub.op);
}

TEST(HubSimFaults, NestDepthWrapsTheStepAction) {
    SimWithHand hub;
    const std::string path = "/api/hands/operations/" + hub.op + "/computer_use/step";
    hub.sim.set_default_answer(hub.op, Json{{"status", "continue"}, {"action", {{"kind", "click"}}}});
    auto fault = on_path(path);
    fault.nest_depth = 1'000'000;
    fault.nest_at = "/action";
    hub.sim.add_fault(fault);
    const Wire deep = exchange(hub.sim.port(), "POST", path, hub.hand.token, "{}", 10s);
    ASSERT_TRUE(deep.complete());
    EXPECT_TRUE(deep.body ==
                R"({"action":)" + arrays_around(R"({"kind":"click"})", 1'000'000) + R"(,"status":"continue"})")
        << deep.body.substr(0, 200);

    // A missing place is added with null inside; the whole body with "".
    hub.sim.clear_faults();
    fault.nest_depth = 2;
    fault.nest_at = "/extra";
    hub.sim.add_fault(fault);
    EXPECT_EQ(Json::parse(exchange(hub.sim.port(), "POST", path, hub.hand.token, "{}", 5s).body)["extra"],
              Json::parse("[[null]]"));
    hub.sim.clear_faults();
    fault.nest_at = "";
    hub.sim.add_fault(fault);
    EXPECT_EQ(exchange(hub.sim.port(), "POST", path, hub.hand.token, "{}", 5s).body,
              R"([[{"action":{"kind":"click"},"status":"continue"}]])");
}

TEST(HubSimFaults, HubDownDropsEveryRequestForAWhileThenServesAgain) {
    SimWithHand hub;
    hub_sim::Fault down;
    down.path = "*";
    down.down_for_s = 1;
    hub.sim.add_fault(down);
    auto client = *hub::HubClient::create(hub.sim.base_url());

    const auto first = std::chrono::steady_clock::now();
    EXPECT_FALSE(client.heartbeat(hub.hand.token, true, true));
    const Wire dropped = hub.pull();
    EXPECT_EQ(dropped.head, "");
    EXPECT_EQ(dropped.end, Wire::End::Closed);
    httplib::Client control(hub.sim.base_url());
    EXPECT_EQ(control.Get("/_sim/hands")->status, 200) << "the control API stays up";

    ASSERT_TRUE(testing::eventually([&] { return client.heartbeat(hub.hand.token, true, true).has_value(); }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - first, 900ms);
    EXPECT_EQ(hub.sim.hand(hub.hand.id)->heartbeats, 1);
    EXPECT_GE(hub.sim.requests().size(), 3u) << "the dropped requests are recorded";
    EXPECT_EQ(Json::parse(control.Get("/_sim/faults")->body).size(), 0u) << "the fault is gone";
}

TEST(HubSimControl, QueuesOperationsInBulk) {
    SimWithHand hub;
    const auto started = std::chrono::steady_clock::now();
    auto ids = hub.sim.queue_operations(hub.hand.id, "wait", 10'000, Json{{"seconds", 0}});
    ASSERT_EQ(ids.size(), 10'000u);
    EXPECT_EQ(hub.sim.operation(ids.back())->kind, "wait");

    httplib::Client control(hub.sim.base_url());
    Json bulk = {{"hand_id", hub.hand.id}, {"kind", "wait"}, {"count", 10'000}, {"payload", {{"seconds", 0}}}};
    auto res = control.Post("/_sim/operations/bulk", bulk.dump(), "application/json");
    ASSERT_EQ(res->status, 200) << res->body;
    Json queued = Json::parse(res->body)["ids"];
    ASSERT_EQ(queued.size(), 10'000u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);

    auto client = *hub::HubClient::create(hub.sim.base_url());
    auto items = client.pull_pending(hub.hand.token);
    ASSERT_TRUE(items);
    EXPECT_EQ(items->size(), 20'001u);
    EXPECT_EQ(items->back().id, queued.back().get<std::string>());
    EXPECT_EQ(items->back().payload, (Json{{"seconds", 0}}));
    ASSERT_TRUE(client.report_status_with_attachment(hub.hand.token, queued.back().get<std::string>(), "done",
                                                     std::nullopt, std::nullopt));
    EXPECT_EQ(hub.sim.operation(queued.back())->status, "done");

    for (Json count : {Json(0), Json(1'000'001), Json("3")}) {
        bulk["count"] = count;
        EXPECT_EQ(control.Post("/_sim/operations/bulk", bulk.dump(), "application/json")->status, 400) << count;
    }
    bulk["count"] = 1;
    bulk["hand_id"] = "hand-none";
    EXPECT_EQ(control.Post("/_sim/operations/bulk", bulk.dump(), "application/json")->status, 404);
}

TEST(HubSimControl, ReadsTheNewFaultKeys) {
    std::string error;
    auto f = hub_sim::fault_from_json(Json{{"path", "*"},
                                           {"down_for_s", 2.5},
                                           {"delivery", "slow"},
                                           {"partial_bytes", 7},
                                           {"max_s", 9},
                                           {"bytes_per_s", 0.5},
                                           {"nest_depth", 1000000},
                                           {"nest_at", "/items/0/payload"},
                                           {"nest_kind", "object"},
                                           {"body_base64", "/w=="}},
                                      &error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->down_for_s, 2.5);
    EXPECT_EQ(f->delivery, hub_sim::Delivery::Slow);
    EXPECT_EQ(f->partial_bytes, 7u);
    EXPECT_EQ(f->max_s, 9);
    EXPECT_EQ(f->bytes_per_s, 0.5);
    EXPECT_EQ(f->nest_depth, 1'000'000u);
    EXPECT_EQ(f->nest_at, "/items/0/payload");
    EXPECT_EQ(f->nest_kind, hub_sim::NestKind::Object);
    EXPECT_EQ(f->body_text, "\xff");
    EXPECT_TRUE(f->answers()) << "a Hub-down fault replaces the answer";

    for (const char* name : {"normal", "reset", "truncate", "stall", "slow"})
        EXPECT_TRUE(hub_sim::fault_from_json(Json{{"path", "/"}, {"delivery", name}}, nullptr)) << name;
    for (Json bad : {Json{{"path", "/"}, {"delivery", "late"}}, Json{{"path", "/"}, {"nest_at", "items"}},
                     Json{{"path", "/"}, {"nest_kind", "list"}}, Json{{"path", "/"}, {"bytes_per_s", 0}},
                     Json{{"path", "/"}, {"body_base64", "not base64!"}}, Json{{"path", "/"}, {"partial_bytes", -1}},
                     Json{{"path", "/"}, {"nest_depth", -5}}})
        EXPECT_FALSE(hub_sim::fault_from_json(bad, &error)) << bad;
}

}  // namespace
}  // namespace velto
