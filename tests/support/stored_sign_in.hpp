#pragma once
// A Hand already signed in before the client starts: registered at the simulated Hub, with a live web
// session, and saved in session.json of the current (test) home.

#include <optional>
#include <string>

#include "hub_sim/hub_sim.hpp"
#include "state/session.hpp"

namespace velto::testing {

// The registered Hand; none when session.json could not be written.
std::optional<hub_sim::Hand> store_signed_in_hand(hub_sim::HubSim& sim,
                                                  const std::string& email = "stored@example.test");

// Once the running client's start-up sync has pulled, queues a 30 s wait for `hand_id` and gives its id
// when the client reports it running; none when either takes over 30 s. The sync worker carries it out,
// with the window up.
std::optional<std::string> running_wait_operation(hub_sim::HubSim& sim, const std::string& hand_id);

// The same Hand, account and web session in both.
bool same_credentials(const session::Credentials& a, const session::Credentials& b);

}  // namespace velto::testing
