#pragma once
// One sync cycle of a signed-in Hand: heartbeat, pull, carry out every pending operation in order
// and report how each ended. A Hand the Hub has taken offline ends the cycle at once.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "agent/task_env.hpp"
#include "base/error.hpp"
#include "desktop/executor.hpp"
#include "desktop/screen.hpp"
#include "hub/hub_client.hpp"
#include "ops/messages.hpp"
#include "ops/sync_outcome.hpp"
#include "state/session.hpp"

namespace velto::ops {

// How an operation is carried out, decided from its kind alone.
enum class OperationKind { ComputerUse, Qmt, DesktopAction };
// "computer_use" must match exactly; the QMT kinds are recognised after trimming.
OperationKind classify_kind(std::string_view kind);

// Pauses before the second and third attempt of a final report.
inline constexpr std::chrono::milliseconds report_retry_pauses[] = {std::chrono::milliseconds(200),
                                                                    std::chrono::milliseconds(400)};

// What a cycle uses of this machine: the desktop and launcher for operations, and the clock and
// sleeper for the pauses of computer-use tasks and report retries.
struct SyncEnvironment {
    desktop::Host host;
    computer_use::Timing timing = computer_use::Timing::real();
};

// Runs one cycle with the session's credentials; the outcome, or the error that stopped the cycle.
Result<SyncOutcome> sync_once(const std::string& hub_url, const session::Session& session, bool enabled,
                              const SyncEnvironment& environment);

// The final "done"/"failed" report, tried up to three times; Kicked is never retried.
Result<void> report_finished(hub::HubClient& client, const computer_use::Timing& timing, std::string_view hand_token,
                             std::string_view operation_id, std::string_view status, std::string_view message,
                             const std::optional<hub::AttachmentRef>& attachment = std::nullopt);

// Uploads the screenshot and reports the operation done with it as attachment.
Result<void> upload_and_finish(hub::HubClient& client, const computer_use::Timing& timing, std::string_view hand_token,
                               std::string_view operation_id, const desktop::ScreenshotPng& screenshot);

// What the Hub may be told about a failed upload: never its technical details.
std::string user_safe_upload_error(const Error& error);

// After a cycle on the UI thread: a kicked Hand loses its in-memory sign-in. Gives the outcome back.
SyncOutcome apply_sync_outcome(session::Session& session, SyncOutcome outcome);

}  // namespace velto::ops
