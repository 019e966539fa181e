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

// How one operation ended on this machine, for the local record.
struct Ending {
    std::string outcome;
    std::string message;
    std::optional<std::size_t> text_chars;

    void set(std::string_view status, std::string_view text) {
        outcome = status;
        message = text;
    }
};

// The desktop-loss path reports from now on: a fallback report would be a second one.
bool taken_over(const Error& error) {
    return error.message() == reports_taken_over_message;
}

// A failure under which the desktop went away is told as that, whatever the step that noticed it said.
std::string failure_message(const SyncEnvironment& env, std::string_view operation_id, std::string message) {
    if (!env.desktop_gone) return message;
    auto gone = env.desktop_gone();
    if (!gone) return message;
    log::get(log::target::ops).error("操作 {} 进行中桌面连接已断开：{}（{}）", operation_id, *gone, message);
    return std::string(desktop_lost_message);
}

// One cycle's connection to the Hub, the Hand's token and this machine.
struct Cycle {
    hub::HubClient& client;
    const Origin& origin;
    std::string_view token;
    const SyncEnvironment& env;

    // Sends a final report ("done" or "failed") through the in-flight record, when there is one.
    template <class Send>
    Result<void> report(Ending& ending, std::string_view id, std::string_view status, std::string_view message,
                        Send send) const {
        ending.set(status, message);
        if (!env.in_flight) return send();
        return env.in_flight->finish(id, status, message, send);
    }

    Result<void> finish(Ending& ending, std::string_view id, std::string_view status, std::string_view message) const {
        return report(ending, id, status, message,
                      [&] { return report_finished(client, env.timing, token, id, status, message); });
    }

    Result<void> report_running(const hub::OperationView& op) const {
        auto send = [&] {
            return client.report_status_with_attachment(token, op.id, status_running, std::nullopt, std::nullopt);
        };
        if (!env.in_flight) return send();
        return env.in_flight->start(op, origin, token, send);
    }
};

Result<void> run_computer_use(const Cycle& cycle, const hub::OperationView& op, Ending& ending) {
    auto goal = computer_use::parse_goal(op.payload);
    if (!goal) return cycle.finish(ending, op.id, status_failed, goal.error());

    // An error here is not an end of the task (Kicked): no final status is sent.
    const computer_use::TaskEnvironment task_env{cycle.env.host, cycle.env.timing};
    auto end = computer_use::run_task(cycle.client, cycle.token, op.id, *goal, task_env);
    if (!end) return fail(end.error());

    if (end->kind == LoopEnd::Kind::Failed) end->message = failure_message(cycle.env, op.id, std::move(end->message));
    auto uploaded = cycle.report(
        ending, op.id, end->kind == LoopEnd::Kind::Done ? status_done : status_failed, end->message,
        [&] { return computer_use::upload_result(cycle.client, cycle.env.timing, cycle.token, op.id, *end); });
    if (uploaded || is_kicked(uploaded.error()) || taken_over(uploaded.error())) return uploaded;
    const std::string message =
        end->kind == LoopEnd::Kind::Failed ? end->message : user_safe_upload_error(uploaded.error());
    return cycle.finish(ending, op.id, status_failed, message);
}

Result<void> run_qmt(const Cycle& cycle, const hub::OperationView& op, Ending& ending) {
    return cycle.finish(ending, op.id, status_failed, qmt_unavailable_message);
}

Result<void> run_desktop_action(const Cycle& cycle, const hub::OperationView& op, Ending& ending) {
    auto action = desktop::parse_action(op.kind, op.payload);
    if (!action) return cycle.finish(ending, op.id, status_failed, action.error());
    if (const auto* typing = std::get_if<desktop::TypeText>(&*action))
        ending.text_chars = text::char_count(typing->text);

    auto result = desktop::execute(*action, cycle.env.host);
    if (!result)
        return cycle.finish(ending, op.id, status_failed, failure_message(cycle.env, op.id, std::move(result.error())));
    if (const auto* message = std::get_if<std::string>(&*result))
        return cycle.finish(ending, op.id, status_done, *message);

    auto uploaded = cycle.report(ending, op.id, status_done, screenshot_done_message, [&] {
        return upload_and_finish(cycle.client, cycle.env.timing, cycle.token, op.id,
                                 std::get<desktop::ScreenshotPng>(*result));
    });
    if (uploaded || is_kicked(uploaded.error()) || taken_over(uploaded.error())) return uploaded;
    return cycle.finish(ending, op.id, status_failed, user_safe_upload_error(uploaded.error()));
}

// Everything between taking the operation and its final report; the error of the last call made.
Result<void> carry_out(const Cycle& cycle, const hub::OperationView& op, Ending& ending) {
    if (auto taken = cycle.report_running(op); !taken) return taken;
    switch (classify_kind(op.kind)) {
        case OperationKind::ComputerUse:
            return run_computer_use(cycle, op, ending);
        case OperationKind::Qmt:
            return run_qmt(cycle, op, ending);
        case OperationKind::DesktopAction:
            return run_desktop_action(cycle, op, ending);
    }
    return {};
}

// The operation as the user sees it: told when it starts and when it ends, whatever the outcome.
Result<void> carry_out_observed(const Cycle& cycle, const hub::OperationView& op) {
    const auto& env = cycle.env;
    const auto wall_start = std::chrono::system_clock::now();
    const auto start = env.timing.now();
    if (env.on_started) env.on_started(op);
    Ending ending;
    auto outcome = carry_out(cycle, op, ending);
    if (env.on_finished) {
        // No local end was reached (the running report failed, the task could not run): the error says why.
        if (ending.outcome.empty()) ending.set("error", outcome ? std::string() : outcome.error().outermost());
        env.on_finished(oplog::Entry{
            .started = wall_start,
            .operation_id = op.id,
            .kind = op.kind,
            .outcome = std::move(ending.outcome),
            .message = std::move(ending.message),
            .duration = std::chrono::duration_cast<std::chrono::milliseconds>(env.timing.now() - start),
            .text_chars = ending.text_chars,
        });
    }
    return outcome;
}

// Between operations: whether the cycle may start another one, sending the heartbeat when it is due.
class Pacing {
public:
    Pacing(const SyncEnvironment& env, hub::HubClient& client, std::string_view token, bool enabled)
        : env_(env),
          client_(client),
          token_(token),
          enabled_(enabled),
          started_(env.timing.now()),
          last_beat_(started_) {}

    // The cycle's first heartbeat.
    Result<void> open() { return beat(); }

    // The switch as it stands now: the cycle's own, and the user's when there is one.
    bool enabled() const { return enabled_ && (!env_.control || env_.control->enabled()); }

    // Whether the operation may still be started in this cycle.
    bool may_start(const hub::OperationView& op) const {
        if (env_.timing.now() - started_ >= env_.budget) return false;
        return env_.long_tasks || classify_kind(op.kind) != OperationKind::ComputerUse;
    }

    // A heartbeat when one is due; one that fails other than Kicked does not stop the work, the next may pass.
    Result<void> keep_alive() {
        if (env_.timing.now() - last_beat_ < heartbeat_interval) return {};
        auto sent = beat();
        if (sent || is_kicked(sent.error())) return sent;
        log::get(log::target::ops).warn("同步中的心跳未成功：{}", sent.error().chain());
        return {};
    }

private:
    Result<void> beat() {
        last_beat_ = env_.timing.now();
        return client_.heartbeat(token_, true, enabled());
    }

    const SyncEnvironment& env_;
    hub::HubClient& client_;
    std::string_view token_;
    bool enabled_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point last_beat_;
};

Result<SyncOutcome> sync_with(const std::string& hub_url, const session::Credentials& credentials, bool enabled,
                              const SyncEnvironment& env) {
    if (!credentials.has_hand_token()) return fail(std::string(not_registered_message));
    const std::string_view token = credentials.hand_token.view();

    auto client = hub::HubClient::create(hub_url, env.timeouts);
    if (!client) return fail(client.error());
    if (env.opening_limit) client->set_deadline(std::chrono::steady_clock::now() + *env.opening_limit);

    Pacing pacing(env, *client, token, enabled);
    if (auto beat = pacing.open(); !beat) {
        if (is_kicked(beat.error())) return SyncOutcome::Kicked;
        return fail(beat.error());
    }
    // A disabled Hand stays visible as online but takes no work, and asks for none: what an earlier
    // instance left on record waits too, for only the Hub's list can tell an operation that never
    // started or that the Hub has settled meanwhile from one to report.
    if (!pacing.enabled()) return SyncOutcome::Continued;

    auto operations = client->pull_pending(token);
    if (!operations) {
        if (is_kicked(operations.error())) return SyncOutcome::Kicked;
        return fail(operations.error());
    }
    // An operation once started is reported on its own time-outs: a report cut short would leave it running.
    client->set_deadline(std::nullopt);

    const Origin origin = Origin::of(hub_url, credentials.hand_id.view());
    // What an earlier instance (or an earlier final report) left unreported goes first, settled against
    // the same list.
    if (env.in_flight) {
        if (auto left = env.in_flight->report_left(*client, origin, token, *operations, env.timing, env.on_finished);
            !left) {
            if (is_kicked(left.error())) return SyncOutcome::Kicked;
            if (taken_over(left.error())) return fail(left.error());
            log::get(log::target::ops).warn("上次未完成的操作暂未补报：{}", left.error().chain());
        }
    }

    const Cycle cycle{*client, origin, token, env};
    for (const auto& op : *operations) {
        if (op.status != "pending") continue;
        if (auto beat = pacing.keep_alive(); !beat) return SyncOutcome::Kicked;
        if (!pacing.enabled()) {
            log::get(log::target::ops).info("远程操控已在本机暂停，其余操作留待恢复后再做");
            break;
        }
        // The process is ending (a quit during start-up): nothing more is started.
        if (env.host.interrupt) {
            if (auto stop = env.host.interrupt()) {
                log::get(log::target::ops).info("不再开始新的操作：{}", *stop);
                break;
            }
        }
        if (!pacing.may_start(op)) {
            log::get(log::target::ops).info("本次同步到此为止，其余操作下次再做");
            if (env.on_left_for_later) env.on_left_for_later();
            break;
        }
        auto outcome = carry_out_observed(cycle, op);
        if (outcome) continue;
        if (is_kicked(outcome.error())) return SyncOutcome::Kicked;
        if (taken_over(outcome.error())) return fail(outcome.error());
        log::get(log::target::ops).warn("操作 {} 未能完成：{}", op.id, outcome.error().chain());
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
    // Wait actions pass their time on the cycle's clock, so the budget sees them.
    SyncEnvironment env = environment;
    if (!env.host.sleep) env.host.sleep = env.timing.sleep;
    if (env.control && !env.host.interrupt)
        env.host.interrupt = [control = env.control] { return control->stop_reason(); };
    return sync_with(hub_url, *session.credentials(), enabled, env);
}

Result<void> upload_and_finish(hub::HubClient& client, const computer_use::Timing& timing, std::string_view hand_token,
                               std::string_view operation_id, const desktop::ScreenshotPng& screenshot) {
    return computer_use::report_done_with_screenshot(client, timing, hand_token, operation_id, screenshot_done_message,
                                                     screenshot);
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
