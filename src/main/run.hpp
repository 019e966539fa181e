#pragma once
// The running client, composed: settles the single-instance question, builds the window, the tray
// menu and the worker, and hands the main thread to the platform's main loop for the rest of the process.

#include <memory>
#include <string>

#include "app/desktop_choice.hpp"
#include "app/single_instance.hpp"
#include "base/error.hpp"
#include "ops/in_flight.hpp"
#include "state/session.hpp"

namespace velto::app {

// What the start-up hands over besides the sign-in: the record of the operation in flight it began
// with, and whether its sync left operations for later (then the first cycle runs once the window is up).
struct Handover {
    std::shared_ptr<ops::InFlight> in_flight = nullptr;
    bool operations_left = false;
};

// Runs the instance that holds the claim. `path_label` names the way the desktop is operated, for the
// tray tooltip (empty where there is no choice). Returns when the window cannot be created; an error
// when the display or the icon cannot be had. Otherwise never returns.
Result<void> run(std::string hub_url, session::Session session, std::string device_name, single_instance::Guard guard,
                 std::shared_ptr<const DesktopChoice> desktop, std::string path_label = {}, Handover handover = {});

}  // namespace velto::app
