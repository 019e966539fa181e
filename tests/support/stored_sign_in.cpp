#include "stored_sign_in.hpp"

#include "base/uuid.hpp"
#include "state/session.hpp"
#include "test_env.hpp"

namespace velto::testing {

std::optional<hub_sim::Hand> store_signed_in_hand(hub_sim::HubSim& sim, const std::string& email) {
    std::string machine = uuid::new_v4();
    hub_sim::Hand hand = sim.register_hand(email, machine);
    session::Credentials credentials;
    credentials.email = hand.email;
    credentials.cookie = sim.create_web_session(hand.email);
    credentials.hand_id = hand.id;
    credentials.hand_token = hand.token;
    credentials.machine_id = machine;
    if (!session::save(sim.base_url(), credentials)) return std::nullopt;
    return hand;
}

std::optional<std::string> running_wait_operation(hub_sim::HubSim& sim, const std::string& hand_id) {
    using namespace std::chrono_literals;
    const bool pulled = eventually(
        [&] {
            for (const auto& r : sim.requests())
                if (r.path == "/api/hands/operations/pull") return true;
            return false;
        },
        30s);
    if (!pulled) return std::nullopt;
    auto id = sim.queue_operation(hand_id, "wait", nlohmann::json{{"seconds", 30}});
    if (!eventually([&] { return sim.operation(id)->status == "running"; }, 30s, 20ms)) return std::nullopt;
    return id;
}

bool same_credentials(const session::Credentials& a, const session::Credentials& b) {
    return a.email == b.email && a.cookie == b.cookie && a.hand_id == b.hand_id && a.hand_token == b.hand_token &&
           a.machine_id == b.machine_id;
}

}  // namespace velto::testing
