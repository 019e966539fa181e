// The worker's production jobs: the sync cycle and the goodbye heartbeat.
#include "ops/sign_in.hpp"
#include "ops/sync.hpp"
#include "shell/worker.hpp"

namespace velto::worker {

Operations production_operations() {
    Operations operations;
    operations.sync = [](const std::string& hub_url, session::Session& session,
                         bool enabled) -> Result<ops::SyncOutcome> {
        auto kicked = ops::sync_once(hub_url, session, enabled);
        if (!kicked) return fail(kicked.error());
        return *kicked ? ops::SyncOutcome::Kicked : ops::SyncOutcome::Continued;
    };
    operations.goodbye = [](const std::string& hub_url, session::Session& session, bool enabled) {
        ops::goodbye(hub_url, session, enabled);
    };
    return operations;
}

}  // namespace velto::worker
