#pragma once
// The simulated Hub: the Hand REST API, the web pages (login, workspace, admin), a pre-signed
// upload target and a scripted model step endpoint, all over real HTTP on 127.0.0.1, with
// in-memory state. A control API under /_sim/ (and the same calls in process) queues operations,
// scripts model answers, takes Hands offline, expires web sessions, injects faults and returns
// every request received.
//
// Control calls: GET, POST /_sim/hands; POST /_sim/hands/<id>/offline; GET, POST /_sim/operations;
// POST /_sim/operations/bulk {"hand_id","kind","count",["payload","title","status"]} → {"ids":[…]};
// POST /_sim/operations/<id>/answers {"answers":[…],"default":…}; POST /_sim/sessions {"email"};
// POST /_sim/operations/<id>/cancel; POST /_sim/sessions {"email"};
// POST /_sim/sessions/expire {["cookie"]}; GET, POST (see fault_from_json), DELETE /_sim/faults;
// GET, DELETE /_sim/requests; GET /_sim/uploads?key=…; GET, POST /_sim/listing {"listing": "open" |
// "pending" | "all"}; GET /_sim/ui.
//
// House rules of this Hub: a registration by the same account and machine reuses the Hand and
// issues a new token; the pull returns every operation of the Hand that is neither "done" nor
// "failed" (or, switched with set_listing or --listing, only the pending ones, or every one with its
// status, finished and cancelled ones included); the step endpoint answers the scripted answers in order, then the
// default answer (a "done" unless set otherwise).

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

// Which operations of a Hand the pull lists.
enum class Listing {
    Open,     // every one that is neither "done" nor "failed" (running and cancelled ones included)
    Pending,  // only the pending ones, as a Hub that hides an operation once it is taken
    All,      // every one, each with its status, finished ones included
};
std::string_view name_of(Listing listing);
std::optional<Listing> listing_named(std::string_view name);
// Whether the pull lists an operation with this status.
bool lists(Listing listing, std::string_view status);

enum class BodyFault { None, Malformed, Empty, Huge };

// How the body of an answer (the injected one or the real one) goes over the wire. Every mode but
// Normal sends the status line and headers (with the full Content-Length) at once.
enum class Delivery {
    Normal,
    Reset,     // partial_bytes of the body, then the connection is reset (TCP RST)
    Truncate,  // partial_bytes of the body, then the connection is closed (FIN) short of Content-Length
    Stall,     // partial_bytes of the body, then nothing until the client closes, the simulator stops or max_s
               // passes; then the connection is closed
    Slow,      // partial_bytes at once, then the rest at bytes_per_s; closed when max_s passes first
};

enum class NestKind { Array, Object };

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
    std::optional<std::string> body_text;  // a literal body, any bytes (JSON unless content_type says otherwise)
    std::string content_type = "application/json";
    std::size_t huge_bytes = 8u << 20;
    std::vector<std::pair<std::string, std::string>> headers;  // added to the injected answer

    // Hub down: from the first request the fault applies to, every matching request is dropped (as by
    // `drop`) for this many seconds; then the fault is gone. `count` does not apply. Path "*" matches all.
    double down_for_s = 0;

    // The answer's body, injected or real, is sent this way (see Delivery).
    Delivery delivery = Delivery::Normal;
    // Body bytes sent before a Reset, Truncate or Stall strikes (at most the body's size minus one), or
    // sent at once before a Slow body starts to trickle. Unset: half the body, and none for Slow.
    std::optional<std::size_t> partial_bytes;
    double max_s = 120;      // the longest a Stall or Slow body holds the connection
    double bytes_per_s = 1;  // the pace of a Slow body

    // Wraps the JSON value at nest_at (a JSON pointer into the answer's body, "" for the whole body; a
    // missing place is added, with null inside) in nest_depth arrays ("[[…]]") or objects
    // ("{"n":{"n":…}}"), produced while sending. A body that is not JSON is left as it is; not for
    // BodyFault::Huge. Without status/body_text/body it is the real answer that is nested.
    std::size_t nest_depth = 0;
    std::string nest_at;
    NestKind nest_kind = NestKind::Array;

    // True when the fault replaces the real answer rather than only delaying it.
    bool answers() const {
        return status || body != BodyFault::None || body_text || !headers.empty() || redirect_loop || drop ||
               down_for_s > 0;
    }
};

Json to_json(const Hand& hand);
Json to_json(const Operation& op);
Json to_json(const RecordedRequest& request);
// Reads a fault from the control API's JSON form; the error text on failure. The keys are the
// field names ("path", "method", "count", "skip", "delay_s", "drop", "redirect_loop", "status",
// "body_text", "content_type", "huge_bytes", "headers" as [[name, value]…], "down_for_s", "partial_bytes",
// "max_s", "bytes_per_s", "nest_depth", "nest_at"); "body_base64" sets body_text to any bytes; the enums
// go by name: "body" malformed|empty|huge, "delivery" normal|reset|truncate|stall|slow, "nest_kind"
// array|object.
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
    // Queues `count` operations alike at once (at most 1,000,000); their ids in order.
    std::vector<std::string> queue_operations(const std::string& hand_id, const std::string& kind, std::size_t count,
                                              const Json& payload = nullptr, const std::string& title = "",
                                              const std::string& status = "pending");
    // The Hub's user cancels the operation: its status becomes "cancelled" (not a report: its history
    // stays as it is). False when there is no such operation.
    bool cancel_operation(const std::string& operation_id);
    void script_answers(const std::string& operation_id, std::vector<Json> answers);
    // What the step endpoint answers once the scripted answers are used up.
    void set_default_answer(const std::string& operation_id, Json answer);

    void set_listing(Listing listing);
    Listing listing() const;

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
