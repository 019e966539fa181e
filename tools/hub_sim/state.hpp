#pragma once
// Private to the simulator: the Hub's in-memory state behind HubSim, the route table, and the route
// sets that fill it, one file per resource.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "hub_sim/hub_sim.hpp"
#include "hub_sim/socket_server.hpp"
#include "hub_sim/util.hpp"

namespace hub_sim::internal {

using Clock = std::chrono::steady_clock;
using Match = std::smatch;

struct WebSession {
    std::string email;
    std::optional<std::string> hand_id;  // issued to a Hand as its client session
    bool valid = true;
};

struct Presigned {
    std::string signature;
    std::string operation_id;
};

// A fault as added, and the end of its Hub-down window once the window has begun.
struct ActiveFault {
    std::string id;
    Fault fault;
    std::optional<Clock::time_point> down_until;
};

struct State;
using Handler = std::function<void(State&, const Req&, Res&, const Match&)>;

class Routes {
public:
    void on(std::string method, const std::string& pattern, Handler handler);
    // The first route whose pattern and method match answers; otherwise 404, or 405 for a known path.
    // HEAD is served as GET.
    void serve(State& s, const Req& req, Res& res) const;

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    std::vector<Route> routes_;
};

// The Hub's routes by resource, and the control API.
void add_hand_routes(Routes& routes);       // routes_hands.cpp: registration, heartbeat, sign-out, take offline
void add_operation_routes(Routes& routes);  // routes_operations.cpp: pull, status, presign, upload, step
void add_web_auth_routes(Routes& routes);   // routes_web_auth.cpp: me, client session, logout, login
void add_page_routes(Routes& routes);       // routes_pages.cpp: the workspace and admin pages
void add_control_routes(Routes& routes);    // routes_control.cpp: /_sim/…

struct State {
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
    std::unordered_map<std::string, std::size_t> op_index;  // operation id → position in ops
    std::map<std::string, std::deque<Json>> answers;
    std::map<std::string, Json> default_answers;
    std::map<std::string, Presigned> presigned;
    std::map<std::string, Upload> uploads;
    std::vector<ActiveFault> faults;
    Listing listing = Listing::Open;
    std::vector<RecordedRequest> log;
    int next_hand = 1;
    int next_op = 1;
    int next_fault = 1;
    int next_upload = 1;

    Routes hub_routes;
    Routes control_routes;

    // Fills the route tables and hands every request to dispatch().
    State();

    std::int64_t now_ms() const;
    std::string random_hex(std::size_t n);
    std::string base_url() const;

    // ---- state, called with mu held ----

    Hand* find_hand(std::string_view id);
    Operation* find_op(const std::string& id);
    Hand* hand_by_token(std::string_view token);
    WebSession* session_by_cookie(const std::string& cookie);
    std::string new_session(const std::string& email, std::optional<std::string> hand_id);
    Hand& register_locked(const std::string& email, const std::string& machine_id, const std::string& device_name,
                          const std::string& os, const std::string& version);
    bool take_offline_locked(const std::string& hand_id);
    bool cancel_locked(const std::string& operation_id);
    // Adds an operation under the next id; the id.
    std::string queue_locked(const std::string& hand_id, const std::string& kind, Json payload,
                             const std::string& title, const std::string& status);
    std::vector<Hand> hands_of(const std::string& email) const;
    std::string add_fault_locked(Fault fault);
    void expire_sessions_locked(const std::string& cookie);

    // ---- request plumbing ----

    std::optional<std::string> request_cookie(const Req& req) const;
    // The signed-in web session, or nothing; takes mu.
    std::optional<WebSession> web_session(const Req& req);
    // The Hand whose bearer token the request carries; mu must be held.
    Hand* bearer_hand(const Req& req);
    // The body as a JSON object, or a 400 answer and nothing.
    std::optional<Json> json_body(const Req& req, Res& res) const;
    void record(const Req& req);
    void dispatch(const Req& req, Res& res);

    // ---- faults (faults.cpp) ----

    // The fault that applies to this request, counted as used.
    std::optional<Fault> take_fault(const std::string& method, const std::string& path);
    void answer_with_fault(const Fault& fault, const Req& req, Res& res);
    // Sleeps, but wakes at once when the simulator stops.
    void pause(double seconds);
    // Holds the connection being served until `until`: false at once when the simulator stops or the
    // client has closed its end.
    bool hold_until(Clock::time_point until);
};

}  // namespace hub_sim::internal
