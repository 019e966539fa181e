#include "app/worker.hpp"

#include "base/threads.hpp"

namespace velto::worker {

JobSender::~JobSender() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->sender_alive = false;
    state_->ready.notify_all();
}

bool JobSender::send(app_events::WorkerJob job) {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return false;
    state_->jobs.push_back(std::move(job));
    state_->ready.notify_one();
    return true;
}

JobReceiver::~JobReceiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->jobs.clear();
}

std::optional<app_events::WorkerJob> JobReceiver::receive() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->jobs.empty() || !state_->sender_alive; });
    if (state_->jobs.empty()) return std::nullopt;
    auto job = std::move(state_->jobs.front());
    state_->jobs.pop_front();
    return job;
}

std::pair<JobSender, JobReceiver> make_job_channel() {
    auto state = std::make_shared<detail::ChannelState>();
    return {JobSender(state), JobReceiver(state)};
}

void run_worker(JobReceiver jobs, app_events::ProxyPtr proxy, const Operations& operations) {
    using namespace app_events;
    while (auto job = jobs.receive()) {
        if (auto* goodbye = std::get_if<worker_job::Goodbye>(&*job)) {
            session::Session session(std::move(goodbye->credentials));
            operations.goodbye(goodbye->hub_url, session, goodbye->enabled);
            (void)proxy->post(tray_msg::GoodbyeFinished{});
            return;
        }
        auto& sync = std::get<worker_job::Sync>(*job);
        session::Session session(std::move(sync.credentials));
        if (!proxy->post(tray_msg::SyncFinished{operations.sync(sync.hub_url, session, sync.enabled)})) return;
    }
}

bool start_worker(JobReceiver jobs, app_events::ProxyPtr proxy, Operations operations) {
    auto receiver = std::make_shared<JobReceiver>(std::move(jobs));
    return threads::spawn_detached("velto-hand-sync",
                                   [receiver, proxy = std::move(proxy), operations = std::move(operations)]() mutable {
                                       run_worker(std::move(*receiver), std::move(proxy), operations);
                                   });
}

}  // namespace velto::worker
