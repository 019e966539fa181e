// The worker's production jobs: the sync cycle and the goodbye heartbeat.
#include "app/worker.hpp"
#include "base/text.hpp"
#include "ops/sign_in.hpp"
#include "ops/sync.hpp"
#include "state/operations_record.hpp"

namespace velto::worker {

std::string operation_label(const hub::OperationView& op) {
    if (!text::is_blank(op.title)) return op.title;
    return op.kind;
}

Operations production_operations(std::shared_ptr<const app::DesktopChoice> desktop,
                                 std::shared_ptr<const control::UserControl> control, app_events::ProxyPtr proxy,
                                 std::optional<std::filesystem::path> record) {
    Operations operations;
    operations.sync = [desktop, control, proxy, record](const std::string& hub_url, session::Session& session,
                                                        bool enabled) -> Result<ops::SyncOutcome> {
        ops::SyncEnvironment env{desktop->host()};
        env.control = control;
        env.on_started = [proxy](const hub::OperationView& op) {
            app_events::announce_operation(*proxy, operation_label(op), op.kind);
        };
        env.on_finished = [proxy, record](const oplog::Entry& entry) {
            // Written before the tray returns to normal, so a finished operation is always on record.
            if (record) oplog::append_or_warn(*record, entry);
            (void)proxy->post(app_events::tray_msg::OperationEnded{});
        };
        return ops::sync_once(hub_url, session, enabled, env);
    };
    operations.goodbye = [](const std::string& hub_url, session::Session& session, bool enabled) {
        ops::goodbye(hub_url, session, enabled);
    };
    return operations;
}

}  // namespace velto::worker
