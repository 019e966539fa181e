#pragma once
// What the simulated Hub holds of an operation a client carried out: whether its final report came,
// the message of its last report, and the screenshot its last report attached.

#include <chrono>
#include <optional>
#include <string>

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

}  // namespace velto::testing
