#pragma once
// What the simulated Hub holds of an operation a client carried out: whether its final report came,
// the message of its last report, and the screenshot its last report attached; and the model's answers
// the tests script for computer-use steps.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "hub_sim/hub_sim.hpp"
#include "imaging/image.hpp"

namespace velto::testing {

// Waits until the operation is reported done or failed.
bool operation_finished(const hub_sim::HubSim& sim, const std::string& id,
                        std::chrono::milliseconds limit = std::chrono::seconds(30));

// The message of the operation's last report; empty when there is none.
std::string last_message(const hub_sim::HubSim& sim, const std::string& id);

// The PNG uploaded with the operation's last report, decoded; none when there is no such upload.
std::optional<imaging::RgbaImage> uploaded_png(const hub_sim::HubSim& sim, const std::string& id);

// Every report of the operation, oldest first, as "status message" (or the status alone).
std::vector<std::string> trail(const hub_sim::HubSim& sim, const std::string& id);

// The model's answers to a computer-use step: go on with this action, or wait a second and ask again.
hub_sim::Json continue_with(hub_sim::Json action);
hub_sim::Json wait_a_second();
hub_sim::Json move_to(int x, int y);

}  // namespace velto::testing
