// The worker's production jobs: the sync cycle and the goodbye heartbeat.
#include "app/worker.hpp"
#include "ops/sign_in.hpp"
#include "ops/sync.hpp"

namespace velto::worker {

Operations production_operations(std::shared_ptr<const app::DesktopChoice> desktop) {
    Operations operations;
    operations.sync = [desktop](const std::string& hub_url, session::Session& session,
                                bool enabled) -> Result<ops::SyncOutcome> {
        return ops::sync_once(hub_url, session, enabled, ops::SyncEnvironment{desktop->host()});
    };
    operations.goodbye = [](const std::string& hub_url, session::Session& session, bool enabled) {
        ops::goodbye(hub_url, session, enabled);
    };
    return operations;
}

}  // namespace velto::worker
