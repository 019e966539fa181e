#pragma once
// One sync cycle of a signed-in Hand: heartbeat, pull, carry out the pending operations in order
// and report how each ended. A Hand the Hub has taken offline ends the cycle at once. A long cycle
// keeps the Hand's heartbeat going between operations and stops taking new ones after its time
// budget; the Hub keeps the rest pending for the next pull.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "agent/final_report.hpp"
#include "agent/task_env.hpp"
#include "base/error.hpp"
#include "desktop/executor.hpp"
#include "desktop/screen.hpp"
#include "hub/hub_client.hpp"
#include "ops/in_flight.hpp"
#include "ops/messages.hpp"
#include "ops/sync_outcome.hpp"
#include "state/operations_record.hpp"
#include "state/session.hpp"
#include "state/user_control.hpp"

namespace velto::ops {

// How an operation is carried out, decided from its kind alone.
enum class OperationKind { ComputerUse, Qmt, DesktopAction };
// "computer_use" must match exactly; the QMT kinds are recognised after trimming.
OperationKind classify_kind(std::string_view kind);

using computer_use::report_finished;
using computer_use::report_retry_pauses;

// The loop's tick: between operations a heartbeat is sent once this much has passed since the last.
inline constexpr std::chrono::seconds heartbeat_interval{10};
// How long a cycle takes new operations.
inline constexpr std::chrono::seconds cycle_budget{60};

// What a cycle uses of this machine: the desktop and launcher for operations, and the clock and
// sleeper for its budget, its heartbeats, wait actions and the pauses of tasks and report retries.
struct SyncEnvironment {
    desktop::Host host;
    computer_use::Timing timing = computer_use::Timing::real();
    // The time-outs of each request.
    hub::Timeouts timeouts = {};
    // One bound for the opening heartbeat and pull together, for a caller that waits on the cycle.
    std::optional<std::chrono::milliseconds> opening_limit = std::nullopt;
    // No operation is started once this much of the cycle has passed.
    std::chrono::milliseconds budget = cycle_budget;
    // A computer-use task may take minutes: without long tasks the cycle stops at the first one and
    // leaves it, and what follows, to the next cycle.
    bool long_tasks = true;
    // The user's pause switch. While it is off the cycle's heartbeats say so, it takes no further
    // operation, and the one running stops at its next safe point. Without one only the cycle's
    // `enabled` counts.
    std::shared_ptr<const control::UserControl> control = nullptr;
    // Told when an operation is taken and when it has ended, with its record line's content.
    std::function<void(const hub::OperationView&)> on_started = nullptr;
    std::function<void(const oplog::Entry&)> on_finished = nullptr;
    // Told when the cycle stops taking operations while some are still pending (its budget spent, or a
    // computer-use task it does not take), so that the caller can start the next cycle without waiting.
    std::function<void()> on_left_for_later = nullptr;
    // The record of the operation in flight: noted before its "running" report, cleared after its
    // final report, and what is left there from before reported at the start of the cycle. Without
    // one nothing is kept.
    std::shared_ptr<InFlight> in_flight = nullptr;
    // Why the desktop this process runs on has gone away, asked when an operation fails: such an
    // operation is reported with desktop_lost_message. Nothing: the desktop is there.
    std::function<std::optional<std::string>()> desktop_gone = nullptr;
};

// Runs one cycle with the session's credentials; the outcome, or the error that stopped the cycle.
Result<SyncOutcome> sync_once(const std::string& hub_url, const session::Session& session, bool enabled,
                              const SyncEnvironment& environment);

// Uploads the screenshot and reports the operation done with it as attachment.
Result<void> upload_and_finish(hub::HubClient& client, const computer_use::Timing& timing, std::string_view hand_token,
                               std::string_view operation_id, const desktop::ScreenshotPng& screenshot);

// What the Hub may be told about a failed upload: never its technical details.
std::string user_safe_upload_error(const Error& error);

// After a cycle on the UI thread: a kicked Hand loses its in-memory sign-in. Gives the outcome back.
SyncOutcome apply_sync_outcome(session::Session& session, SyncOutcome outcome);

}  // namespace velto::ops
