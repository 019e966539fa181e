#include "stored_sign_in.hpp"

#include "base/uuid.hpp"
#include "state/session.hpp"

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

}  // namespace velto::testing
