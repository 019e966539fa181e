#pragma once
// The simulated Hub: the Hand REST API, the web pages (login, workspace, admin), a pre-signed
// upload target and a scripted model step endpoint, all over real HTTP on 127.0.0.1, with
// in-memory state. A control API under /_sim/ (and the same calls in process) queues operations,
// scripts model answers, takes Hands offline, expires web sessions, injects faults and returns
// every request received.
//
// House rules of this Hub: a registration by the same account and machine reuses the Hand and
// issues a new token; the pull returns every operation of the Hand that is neither "done" nor
// "failed"; the step endpoint answers the scripted answers in order, then the default answer
// (a "done" unless set otherwise).

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hub_sim {

using Json = nlohmann::json;

struct StatusEntry {
    std::string status;
    std::optional<std::string> message;
    std::optional<Json> attachment;  // the AttachmentRef object as sent
    std::int64_t at_ms = 0;
};

struct Operation {
    std::string id;
    std::string hand_id;
    std::string kind;
    std::string title;
    std::string status;
    Json payload;  // null when none
    std::vector<StatusEntry> history;
    std::vector<Json> step_requests;  // bodies of the computer-use step requests, in order
};

struct Hand {
    std::string id;
    std::string token;
    std::string email;
    std::string machine_id;
    std::string device_name;
    std::string os;
    std::string version;
    bool online = false;
    bool enabled = true;
    bool taken_offline = false;  // by the web interface: the token is refused from then on
    bool signed_out = false;     // by the Hand itself
    int heartbeats = 0;
};

struct Upload {
    std::string key;
    std::string operation_id;
    std::string bytes;
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string query;                                         // without "?"
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::string body;
    std::int64_t at_ms = 0;  // since the simulator started

    // Every value of a header, names compared ignoring ASCII case.
    std::vector<std::string> header_values(std::string_view name) const;
    std::vector<std::string> header_names() const;
};

enum class BodyFault { None, Malformed, Empty, Huge };

// A fault applies to requests whose method and path match; "*" as method matches any, and a path
// ending in "*" matches by prefix. With a count it wears off after that many requests.
struct Fault {
    std::string method = "*";
    std::string path;
    std::optional<int> count;
    int skip = 0;        // matching requests answered normally before the fault starts
    double delay_s = 0;  // waited before anything else
    bool drop = false;   // the connection is closed without an answer
    bool redirect_loop = false;
    std::optional<int> status;  // answer with this status instead of the real handler (the redirect's code)
    BodyFault body = BodyFault::None;
    std::optional<std::string> body_text;  // a literal body (JSON unless content_type says otherwise)
    std::string content_type = "application/json";
    std::size_t huge_bytes = 8u << 20;
    std::vector<std::pair<std::string, std::string>> headers;  // added to the injected answer

    // True when the fault replaces the real answer rather than only delaying it.
    bool answers() const {
        return status || body != BodyFault::None || body_text || !headers.empty() || redirect_loop || drop;
    }
};

Json to_json(const Hand& hand);
Json to_json(const Operation& op);
Json to_json(const RecordedRequest& request);
// Reads a fault from the control API's JSON form; the error text on failure.
std::optional<Fault> fault_from_json(const Json& value, std::string* error);

class HubSim {
public:
    HubSim();
    ~HubSim();
    HubSim(const HubSim&) = delete;
    HubSim& operator=(const HubSim&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port) and serves on background threads.
    bool start(int port = 0);
    void stop();
    int port() const;
    // "http://127.0.0.1:<port>"
    std::string base_url() const;

    // Web sessions: a signed-in browser with this e-mail; returns the cookie value.
    std::string create_web_session(const std::string& email);
    // Expires one session, or every session when the cookie is empty.
    void expire_web_session(const std::string& cookie = "");
    bool web_session_valid(const std::string& cookie) const;

    // Registers a Hand as the registration endpoint would, without HTTP.
    Hand register_hand(const std::string& email, const std::string& machine_id,
                       const std::string& device_name = "sim-device");
    // The token is refused from now on and the Hand's client sessions end.
    bool take_offline(const std::string& hand_id);

    std::string queue_operation(const std::string& hand_id, const std::string& kind, Json payload = nullptr,
                                const std::string& title = "", const std::string& status = "pending");
    void script_answers(const std::string& operation_id, std::vector<Json> answers);
    // What the step endpoint answers once the scripted answers are used up.
    void set_default_answer(const std::string& operation_id, Json answer);

    std::string add_fault(Fault fault);
    void clear_faults();

    std::vector<RecordedRequest> requests() const;
    void clear_requests();

    std::vector<Hand> hands() const;
    std::optional<Hand> hand(const std::string& id) const;
    std::vector<Operation> operations() const;
    std::optional<Operation> operation(const std::string& id) const;
    std::optional<Upload> upload(const std::string& key) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace hub_sim
