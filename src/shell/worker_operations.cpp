// The worker's production jobs: the sync cycle and the goodbye heartbeat.
#include "ops/sign_in.hpp"
#include "launch/linux_platform.hpp"
#include "ops/sync.hpp"
#include "platform/linux/x11/backend.hpp"
#include "shell/worker.hpp"

namespace velto::worker {

Operations production_operations() {
    Operations operations;
    operations.sync = [](const std::string& hub_url, session::Session& session, bool enabled) {
        platform::x11::Backend desktop;
        app_launch::LinuxLaunchPlatform launcher;
        auto synced = ops::sync_once(hub_url, session, enabled, ops::SyncEnvironment{{desktop, launcher}});
        if (!synced) return Result<bool>(std::unexpected(synced.error()));
        return Result<bool>(*synced == ops::SyncOutcome::Kicked);
    };
    operations.goodbye = [](const std::string& hub_url, session::Session& session, bool enabled) {
        ops::goodbye(hub_url, session, enabled);
    };
    return operations;
}

}  // namespace velto::worker
