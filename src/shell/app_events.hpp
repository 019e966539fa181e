#pragma once
// The messages posted to the event loop from any thread, the front-end events they carry,
// and the jobs of the sync worker.

#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "ops/renew_status.hpp"
#include "state/session.hpp"

namespace velto::app_events {

using session::Credentials;

// A result that is either credentials or an error text.
using CredentialsOrError = std::variant<Credentials, std::string>;

namespace frontend_event {
struct LoadUrl {
    std::string url;
};
struct OpenExternal {
    std::string url;
};
struct PageLoaded {
    std::string url;
};
struct WebLoginFinished {
    CredentialsOrError result;
};
struct InstallUpdateRequested {};
struct FullscreenChanged {
    bool fullscreen = false;
};
struct LogoutRequested {};
struct SessionRenewalFinished {
    ops::RenewStatus status = ops::RenewStatus::StillActive;
    CredentialsOrError result;
};
}  // namespace frontend_event

using FrontendEvent = std::variant<frontend_event::LoadUrl, frontend_event::OpenExternal, frontend_event::PageLoaded,
                                   frontend_event::WebLoginFinished, frontend_event::InstallUpdateRequested,
                                   frontend_event::FullscreenChanged, frontend_event::LogoutRequested,
                                   frontend_event::SessionRenewalFinished>;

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
    std::optional<std::string> error;  // the outermost message of the sync error
    bool kicked = false;
};
struct GoodbyeFinished {};
struct Frontend {
    FrontendEvent event;
};
struct Update {
    UpdateOutcome outcome;
};
struct ShowWindow {};
}  // namespace tray_msg

using TrayMsg = std::variant<tray_msg::SyncFinished, tray_msg::GoodbyeFinished, tray_msg::Frontend, tray_msg::Update,
                             tray_msg::ShowWindow>;

// A thread-safe handle of the event loop: queues a message and wakes the main thread.
class LoopProxy {
public:
    virtual ~LoopProxy() = default;
    // False once the loop has ended.
    virtual bool post(TrayMsg msg) = 0;
};
using ProxyPtr = std::shared_ptr<LoopProxy>;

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
