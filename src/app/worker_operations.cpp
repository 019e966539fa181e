// The worker's production jobs: the sync cycle and the goodbye heartbeat.
#include "app/worker.hpp"
#include "base/text.hpp"
#include "ops/repeated_failure.hpp"
#include "ops/sign_in.hpp"
#include "ops/sync.hpp"
#include "state/operations_record.hpp"
#include "state/settings.hpp"

namespace velto::worker {

std::string operation_label(const hub::OperationView& op) {
    if (!text::is_blank(op.title)) return op.title;
    return op.kind;
}

namespace {

// A switch that could not be written when it was flipped (a full disk) is written at each tick until
// it is on disk, so a pause holds after a restart as soon as the disk allows.
void store_switch(bool enabled, ops::RepeatedFailure& failures) {
    auto saved = settings::save_if_unsaved(enabled);
    failures.log(saved ? nullptr : &saved.error());
}

}  // namespace

Operations production_operations(std::shared_ptr<const app::DesktopChoice> desktop,
                                 std::shared_ptr<const control::UserControl> control, app_events::ProxyPtr proxy,
                                 Recording recording) {
    Operations operations;
    // A Hub that cannot be reached fails every tick: said when it starts, changes and ends.
    auto failures = std::make_shared<ops::RepeatedFailure>("同步未完成", "同步已恢复");
    auto unsaved_switch = std::make_shared<ops::RepeatedFailure>("仍无法保存启用开关", "启用开关已保存");
    operations.sync = [desktop, control, proxy, recording, failures, unsaved_switch](
                          const std::string& hub_url, session::Session& session,
                          bool enabled) -> Result<ops::SyncOutcome> {
        if (control) store_switch(control->enabled(), *unsaved_switch);
        ops::SyncEnvironment env{desktop->host()};
        env.control = control;
        env.on_started = [proxy](const hub::OperationView& op) {
            app_events::announce_operation(*proxy, operation_label(op), op.kind);
        };
        env.in_flight = recording.in_flight;
        env.desktop_gone = recording.desktop_gone;
        env.on_finished = [proxy, record = recording.operations_record](const oplog::Entry& entry) {
            // Written before the tray returns to normal, so a finished operation is always on record.
            if (record) oplog::append_or_warn(*record, entry);
            (void)proxy->post(app_events::tray_msg::OperationEnded{});
        };
        auto result = ops::sync_once(hub_url, session, enabled, env);
        failures->log(result ? nullptr : &result.error());
        return result;
    };
    operations.goodbye = [](const std::string& hub_url, session::Session& session, bool enabled) {
        ops::goodbye(hub_url, session, enabled);
    };
    return operations;
}

}  // namespace velto::worker
