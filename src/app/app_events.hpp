#pragma once
// The messages posted to the event loop from any thread and the jobs of the sync worker. Outcomes
// travel as values (credentials or an Error with its kind); sentences are made where they are shown.

#include <memory>
#include <string>
#include <variant>

#include "base/error.hpp"
#include "frontend/events.hpp"
#include "ops/sync_outcome.hpp"
#include "state/session.hpp"

namespace velto::app_events {

using session::Credentials;

// The outcome of a background update check; nothing produces one on this platform.
namespace update_outcome {
struct Ready {
    std::string version;
    std::string package;
};
struct VerifyFailed {};
struct Failed {
    std::string error;
};
struct UpToDate {};
struct Skipped {};
}  // namespace update_outcome
using UpdateOutcome = std::variant<update_outcome::Ready, update_outcome::VerifyFailed, update_outcome::Failed,
                                   update_outcome::UpToDate, update_outcome::Skipped>;

namespace tray_msg {
struct SyncFinished {
    Result<ops::SyncOutcome> outcome;
};
struct GoodbyeFinished {};
// Something the window reported.
struct Frontend {
    frontend::FrontendEvent event;
};
// The sign-in thread: the page's session turned into Hand credentials, or why not.
struct WebLoginFinished {
    Result<Credentials> result;
};
// The renewal thread: the credentials with a live web session; a Kicked error when taken offline.
struct SessionRenewalFinished {
    Result<Credentials> result;
};
struct Update {
    UpdateOutcome outcome;
};
struct ShowWindow {};
// The worker has taken an operation and is carrying it out; `label` is its title, or its kind without one.
struct OperationStarted {
    std::string label;
};
// The operation has ended, whatever the outcome.
struct OperationEnded {};
}  // namespace tray_msg

using TrayMsg = std::variant<tray_msg::SyncFinished, tray_msg::GoodbyeFinished, tray_msg::Frontend,
                             tray_msg::WebLoginFinished, tray_msg::SessionRenewalFinished, tray_msg::Update,
                             tray_msg::ShowWindow, tray_msg::OperationStarted, tray_msg::OperationEnded>;

// A thread-safe handle of the event loop: queues a message and wakes the main thread.
class LoopProxy {
public:
    virtual ~LoopProxy() = default;
    // False once the loop has ended.
    virtual bool post(TrayMsg msg) = 0;
};
using ProxyPtr = std::shared_ptr<LoopProxy>;

// The window's events as loop messages; dropped once the loop has ended.
inline frontend::EventSink frontend_sink(ProxyPtr proxy) {
    return [proxy = std::move(proxy)](frontend::FrontendEvent event) {
        if (proxy) (void)proxy->post(tray_msg::Frontend{std::move(event)});
    };
}

struct JobFields {
    std::string hub_url;
    Credentials credentials;
    bool enabled = true;
};
namespace worker_job {
struct Sync : JobFields {};
struct Goodbye : JobFields {};
}  // namespace worker_job
using WorkerJob = std::variant<worker_job::Sync, worker_job::Goodbye>;

}  // namespace velto::app_events
