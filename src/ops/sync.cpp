#include "ops/sync.hpp"

#include <variant>

#include "agent/computer_use.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "desktop/action.hpp"
#include "desktop/executor.hpp"

namespace velto::ops {

namespace {

using computer_use::LoopEnd;

constexpr std::string_view status_running = "running";
constexpr std::string_view status_done = "done";
constexpr std::string_view status_failed = "failed";

// One cycle's connection to the Hub, the Hand's token and this machine.
struct Cycle {
    hub::HubClient& client;
    std::string_view token;
    const SyncEnvironment& env;

    Result<void> finish(std::string_view id, std::string_view status, std::string_view message) const {
        return report_finished(client, env.timing, token, id, status, message);
    }
};

// A step whose own call failed for a reason other than Kicked is answered with a failure report.
Result<void> fail_unless_kicked(const Result<void>& step, const Cycle& cycle, std::string_view id,
                                std::string_view message) {
    if (step || is_kicked(step.error())) return step;
    return cycle.finish(id, status_failed, message);
}

Result<void> run_computer_use(const Cycle& cycle, const hub::OperationView& op) {
    auto goal = computer_use::parse_goal(op.payload);
    if (!goal) return cycle.finish(op.id, status_failed, goal.error());

    // An error here is not an end of the task (Kicked, refused screen access): no final status is sent.
    const computer_use::TaskEnvironment task_env{cycle.env.host, cycle.env.timing};
    auto end = computer_use::run_task(cycle.client, cycle.token, op.id, *goal, task_env);
    if (!end) return fail(end.error());

    auto uploaded = computer_use::upload_result(cycle.client, cycle.token, op.id, *end);
    if (uploaded || is_kicked(uploaded.error())) return uploaded;
    const std::string message =
        end->kind == LoopEnd::Kind::Failed ? end->message : user_safe_upload_error(uploaded.error());
    return cycle.finish(op.id, status_failed, message);
}

Result<void> run_qmt(const Cycle& cycle, const hub::OperationView& op) {
    const LoopEnd end{LoopEnd::Kind::Failed, std::nullopt, std::string(qmt_unavailable_message)};
    return fail_unless_kicked(computer_use::upload_result(cycle.client, cycle.token, op.id, end), cycle, op.id,
                              qmt_unavailable_message);
}

Result<void> run_desktop_action(const Cycle& cycle, const hub::OperationView& op) {
    auto action = desktop::parse_action(op.kind, op.payload);
    if (!action) return cycle.finish(op.id, status_failed, action.error());

    auto result = desktop::execute(*action, cycle.env.host);
    if (!result) return cycle.finish(op.id, status_failed, result.error());
    if (const auto* message = std::get_if<std::string>(&*result)) return cycle.finish(op.id, status_done, *message);

    auto uploaded = upload_and_finish(cycle.client, cycle.env.timing, cycle.token, op.id,
                                      std::get<desktop::ScreenshotPng>(*result));
    if (uploaded || is_kicked(uploaded.error())) return uploaded;
    return cycle.finish(op.id, status_failed, user_safe_upload_error(uploaded.error()));
}

// Everything between taking the operation and its final report; the error of the last call made.
Result<void> carry_out(const Cycle& cycle, const hub::OperationView& op) {
    if (auto taken =
            cycle.client.report_status_with_attachment(cycle.token, op.id, status_running, std::nullopt, std::nullopt);
        !taken)
        return taken;
    switch (classify_kind(op.kind)) {
        case OperationKind::ComputerUse:
            return run_computer_use(cycle, op);
        case OperationKind::Qmt:
            return run_qmt(cycle, op);
        case OperationKind::DesktopAction:
            return run_desktop_action(cycle, op);
    }
    return {};
}

Result<SyncOutcome> sync_with(const std::string& hub_url, const session::Credentials& credentials, bool enabled,
                              const SyncEnvironment& env) {
    if (!credentials.has_hand_token()) return fail(std::string(not_registered_message));
    const std::string_view token = credentials.hand_token.view();

    auto client = hub::HubClient::create(hub_url);
    if (!client) return fail(client.error());

    if (auto beat = client->heartbeat(token, true, enabled); !beat) {
        if (is_kicked(beat.error())) return SyncOutcome::Kicked;
        return fail(beat.error());
    }
    // A disabled Hand stays visible as online but takes no work.
    if (!enabled) return SyncOutcome::Continued;

    auto operations = client->pull_pending(token);
    if (!operations) {
        if (is_kicked(operations.error())) return SyncOutcome::Kicked;
        return fail(operations.error());
    }

    const Cycle cycle{*client, token, env};
    for (const auto& op : *operations) {
        if (op.status != "pending") continue;
        auto outcome = carry_out(cycle, op);
        if (outcome) continue;
        if (is_kicked(outcome.error())) return SyncOutcome::Kicked;
        log::get(log::target::ops).warn("操作 {} 未能完成：{}", op.id, outcome.error().outermost());
    }
    return SyncOutcome::Continued;
}

}  // namespace

OperationKind classify_kind(std::string_view kind) {
    if (kind == "computer_use") return OperationKind::ComputerUse;
    const std::string_view trimmed = text::trim(kind);
    if (trimmed == "qmt_query" || trimmed == "qmt_order") return OperationKind::Qmt;
    return OperationKind::DesktopAction;
}

Result<SyncOutcome> sync_once(const std::string& hub_url, const session::Session& session, bool enabled,
                              const SyncEnvironment& environment) {
    if (!session.credentials()) return fail(std::string(not_registered_message));
    return sync_with(hub_url, *session.credentials(), enabled, environment);
}

Result<void> report_finished(hub::HubClient& client, const computer_use::Timing& timing, std::string_view hand_token,
                             std::string_view operation_id, std::string_view status, std::string_view message,
                             const std::optional<hub::AttachmentRef>& attachment) {
    auto attempt = [&] {
        return client.report_status_with_attachment(hand_token, operation_id, status, message, attachment);
    };
    auto result = attempt();
    for (const auto pause : report_retry_pauses) {
        if (result || is_kicked(result.error())) return result;
        timing.sleep(pause);
        result = attempt();
    }
    return result;
}

Result<void> upload_and_finish(hub::HubClient& client, const computer_use::Timing& timing, std::string_view hand_token,
                               std::string_view operation_id, const desktop::ScreenshotPng& screenshot) {
    const std::uint64_t size = screenshot.bytes.size();
    auto target =
        client.presign_attachment(hand_token, operation_id, screenshot.file_name, screenshot_content_type, size);
    if (!target) return fail(target.error());
    if (auto sent = client.upload_bytes(target->url, std::span<const std::uint8_t>(screenshot.bytes)); !sent)
        return sent;
    hub::AttachmentRef attachment{target->key, screenshot.file_name, std::string(screenshot_content_type), size};
    return report_finished(client, timing, hand_token, operation_id, status_done, screenshot_done_message, attachment);
}

std::string user_safe_upload_error(const Error& error) {
    if (error.chain().find("下线") != std::string::npos) return std::string(upload_kicked_message);
    return std::string(upload_failed_message);
}

SyncOutcome apply_sync_outcome(session::Session& session, SyncOutcome outcome) {
    if (outcome == SyncOutcome::Kicked) session.forget_memory();
    return outcome;
}

}  // namespace velto::ops
