// The public face of the simulator: HubSim's calls in process and the JSON views of its data. The
// Hub itself is in state.cpp, the route files (routes_*.cpp) and faults.cpp.

#include "hub_sim/hub_sim.hpp"

#include "hub_sim/state.hpp"

namespace hub_sim {

using internal::base64;
using internal::is_valid_utf8;
using internal::lower;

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

struct HubSim::Impl : internal::State {};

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
    impl_->expire_sessions_locked(cookie);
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
    return impl_->queue_locked(hand_id, kind, std::move(payload), title, status);
}

std::vector<std::string> HubSim::queue_operations(const std::string& hand_id, const std::string& kind,
                                                  std::size_t count, const Json& payload, const std::string& title,
                                                  const std::string& status) {
    std::vector<std::string> ids;
    ids.reserve(std::min<std::size_t>(count, 1'000'000));
    std::lock_guard lock(impl_->mu);
    for (std::size_t i = 0; i < count && i < 1'000'000; ++i)
        ids.push_back(impl_->queue_locked(hand_id, kind, payload, title, status));
    return ids;
}

bool HubSim::cancel_operation(const std::string& operation_id) {
    std::lock_guard lock(impl_->mu);
    return impl_->cancel_locked(operation_id);
}

void HubSim::set_listing(Listing listing) {
    std::lock_guard lock(impl_->mu);
    impl_->listing = listing;
}

Listing HubSim::listing() const {
    std::lock_guard lock(impl_->mu);
    return impl_->listing;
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
    return impl_->add_fault_locked(std::move(fault));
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

std::string_view name_of(Listing listing) {
    switch (listing) {
        case Listing::Open:
            return "open";
        case Listing::Pending:
            return "pending";
        case Listing::All:
            return "all";
    }
    return "open";
}

std::optional<Listing> listing_named(std::string_view name) {
    for (Listing l : {Listing::Open, Listing::Pending, Listing::All})
        if (name_of(l) == name) return l;
    return std::nullopt;
}

bool lists(Listing listing, std::string_view status) {
    switch (listing) {
        case Listing::Open:
            return status != "done" && status != "failed";
        case Listing::Pending:
            return status == "pending";
        case Listing::All:
            return true;
    }
    return true;
}

}  // namespace hub_sim
