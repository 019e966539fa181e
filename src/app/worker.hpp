#pragma once
// The sync worker "velto-hand-sync": one long-lived thread that runs the jobs the loop sends
// over an unbounded first-in-first-out channel, one at a time, and reports back through the proxy.

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "app/app_events.hpp"
#include "app/desktop_choice.hpp"
#include "hub/wire.hpp"
#include "ops/in_flight.hpp"
#include "state/user_control.hpp"

namespace velto::worker {

namespace detail {
struct ChannelState {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<app_events::WorkerJob> jobs;
    bool sender_alive = true;
    bool receiver_alive = true;
};
}  // namespace detail

// The loop's end; dropping it tells an idle worker to end.
class JobSender {
public:
    explicit JobSender(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
    JobSender(JobSender&&) noexcept = default;
    JobSender& operator=(JobSender&&) noexcept = default;
    ~JobSender();
    // False when the receiving end is gone.
    bool send(app_events::WorkerJob job);

private:
    std::shared_ptr<detail::ChannelState> state_;
};

class JobReceiver {
public:
    explicit JobReceiver(std::shared_ptr<detail::ChannelState> state) : state_(std::move(state)) {}
    JobReceiver(JobReceiver&&) noexcept = default;
    JobReceiver& operator=(JobReceiver&&) noexcept = default;
    ~JobReceiver();
    // The next job; nullopt once the sender is gone and nothing is queued.
    std::optional<app_events::WorkerJob> receive();

private:
    std::shared_ptr<detail::ChannelState> state_;
};

std::pair<JobSender, JobReceiver> make_job_channel();

// What the worker runs; production binds the sync cycle and the goodbye heartbeat.
struct Operations {
    std::function<Result<ops::SyncOutcome>(const std::string& hub_url, session::Session& session, bool enabled)> sync;
    std::function<void(const std::string& hub_url, session::Session& session, bool enabled)> goodbye;
};
// The sync cycle runs under the user's pause switch; each operation it carries out is announced to
// the loop through the proxy (started, ended) and appended to the local record when there is a path.
// The in-flight record (when given) keeps each operation until its final report got through, and
// `desktop_gone` tells a failure under a desktop that went away.
struct Recording {
    std::optional<std::filesystem::path> operations_record;
    std::shared_ptr<ops::InFlight> in_flight;
    std::function<std::optional<std::string>()> desktop_gone;
};
Operations production_operations(std::shared_ptr<const app::DesktopChoice> desktop,
                                 std::shared_ptr<const control::UserControl> control, app_events::ProxyPtr proxy,
                                 Recording recording);

// What the tray shows for a running operation: its title, or its kind when it has none.
std::string operation_label(const hub::OperationView& op);

// The worker's body: runs until the channel closes, a goodbye is done, or the loop is gone.
void run_worker(JobReceiver jobs, app_events::ProxyPtr proxy, const Operations& operations);

// Starts "velto-hand-sync"; false when the thread could not be started (the receiver is then gone).
bool start_worker(JobReceiver jobs, app_events::ProxyPtr proxy, Operations operations);

}  // namespace velto::worker
