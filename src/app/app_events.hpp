#pragma once
// The messages posted to the event loop from any thread and the jobs of the sync worker. Outcomes
// travel as values (credentials or an Error with its kind); sentences are made where they are shown.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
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

// A one-time signal from the main thread to a thread that waits for it, with a bound.
class Handshake {
public:
    void done() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
    }
    bool wait_for(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return done_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

// Whether an operation of this kind sends keys, clicks or pointer moves to the desktop.
inline bool sends_input(std::string_view kind) {
    for (std::string_view input :
         {"mouse_move", "mouse_click", "mouse_scroll", "type_text", "key_press", "computer_use"})
        if (kind == input) return true;
    return false;
}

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
    // Input operations wait for the window to step out of their way; `window_clear` says it has.
    bool sends_input = false;
    std::shared_ptr<Handshake> window_clear = nullptr;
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

// How long an input operation waits for the window to step aside before it goes ahead anyway.
inline constexpr std::chrono::milliseconds window_clear_limit{1500};

// Tells the loop that an operation starts and, for one that sends input, waits until the window is
// out of its way (bounded: a loop that has ended or hangs does not hold the work up for long).
inline void announce_operation(LoopProxy& proxy, std::string label, std::string_view kind) {
    tray_msg::OperationStarted started{std::move(label), sends_input(kind), nullptr};
    if (started.sends_input) started.window_clear = std::make_shared<Handshake>();
    auto clear = started.window_clear;
    if (proxy.post(std::move(started)) && clear) (void)clear->wait_for(window_clear_limit);
}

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
