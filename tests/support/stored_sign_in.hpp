#pragma once
// A Hand already signed in before the client starts: registered at the simulated Hub, with a live web
// session, and saved in session.json of the current (test) home.

#include <optional>
#include <string>

#include "hub_sim/hub_sim.hpp"

namespace velto::testing {

// The registered Hand; none when session.json could not be written.
std::optional<hub_sim::Hand> store_signed_in_hand(hub_sim::HubSim& sim,
                                                  const std::string& email = "stored@example.test");

}  // namespace velto::testing
