#include "ops/in_flight.hpp"

#include <algorithm>

#include "agent/final_report.hpp"
#include "base/log.hpp"

namespace velto::ops {

namespace {

spdlog::logger& logger() {
    return log::get(log::target::ops);
}

// The requests of the desktop-loss path: the session is ending, so each is kept short.
constexpr std::chrono::seconds desktop_lost_request_limit{4};

std::vector<inflight::Entry>::iterator find_entry(std::vector<inflight::Entry>& entries, std::string_view id) {
    return std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.operation_id == id; });
}

}  // namespace

InFlight::InFlight(std::optional<std::filesystem::path> file) : file_(std::move(file)) {}

Result<std::vector<inflight::Entry>> InFlight::load() const {
    if (!file_) return in_memory_;
    return inflight::load(*file_);
}

Result<void> InFlight::store(const std::vector<inflight::Entry>& entries) {
    if (!file_) {
        in_memory_ = entries;
        return {};
    }
    return inflight::store(*file_, entries);
}

Result<void> InFlight::start(const hub::OperationView& op, std::string_view hub_url, std::string_view hand_token,
                             const Send& report_running) {
    std::lock_guard lock(reporting_);
    if (desktop_gone_) return fail(std::string(reports_taken_over_message));
    auto entries = load();
    if (!entries) {
        logger().warn("{}，已重新开始记录", entries.error().chain());
        entries.emplace();
    }
    // A note the disk refuses (a full disk) does not stop the work: the operation is still reported.
    entries->push_back(inflight::Entry{op.id, op.kind, std::chrono::system_clock::now(), std::nullopt, {}});
    if (auto stored = store(*entries); !stored)
        logger().warn("无法记下进行中的操作 {}：{}", op.id, stored.error().chain());
    current_ = op.id;
    hub_url_ = std::string(hub_url);
    hand_token_ = hand_token;
    // A "running" report that fails may still have reached the Hub: the note stays, and the next look
    // at the Hub's list settles it.
    return report_running();
}

Result<void> InFlight::finish(std::string_view operation_id, std::string_view outcome, std::string_view message,
                              const Send& report_final) {
    std::lock_guard lock(reporting_);
    if (desktop_gone_) return fail(std::string(reports_taken_over_message));
    auto entries = load();
    if (!entries) entries.emplace();
    auto it = find_entry(*entries, operation_id);
    if (it == entries->end()) {
        entries->push_back(inflight::Entry{std::string(operation_id), {}, std::chrono::system_clock::now(), {}, {}});
        it = std::prev(entries->end());
    }
    it->outcome = std::string(outcome);
    it->message = std::string(message);
    if (auto stored = store(*entries); !stored)
        logger().warn("无法记下操作 {} 的结果：{}", operation_id, stored.error().chain());

    auto sent = report_final();
    if (!sent) return sent;  // kept with its outcome: reported from the record later
    current_.reset();
    entries->erase(find_entry(*entries, operation_id));
    if (auto stored = store(*entries); !stored) logger().warn("无法更新本机进行中操作记录：{}", stored.error().chain());
    return sent;
}

Result<void> InFlight::report_left(hub::HubClient& client, std::string_view hand_token,
                                   const computer_use::Timing& timing, const OnReported& on_reported) {
    std::lock_guard lock(reporting_);
    if (desktop_gone_) return fail(std::string(reports_taken_over_message));
    current_.reset();  // nothing is in flight between operations
    return report_left_locked(client, hand_token, timing, on_reported);
}

Result<void> InFlight::report_left_locked(hub::HubClient& client, std::string_view hand_token,
                                          const computer_use::Timing& timing, const OnReported& on_reported) {
    auto entries = load();
    if (!entries) {
        // Unreadable: nothing in it can be reported; it is not kept to fail again at every tick.
        logger().warn("{}，已丢弃", entries.error().chain());
        return store({});
    }
    if (entries->empty()) return {};
    auto open = client.pull_pending(hand_token);
    if (!open) return fail(open.error());

    std::vector<inflight::Entry> kept;
    Result<void> last;
    for (auto& entry : *entries) {
        auto listed =
            std::find_if(open->begin(), open->end(), [&](const auto& op) { return op.id == entry.operation_id; });
        // Not listed: its final report got through (or it is not this Hand's). Pending: it never started.
        if (listed == open->end() || listed->status == "pending") continue;
        const std::string status = entry.outcome.value_or("failed");
        const std::string message = entry.outcome                                 ? entry.message
                                    : current_ && *current_ == entry.operation_id ? std::string(desktop_lost_message)
                                                                                  : std::string(interrupted_message);
        auto sent = computer_use::report_finished(client, timing, hand_token, entry.operation_id, status, message);
        if (!sent) {
            logger().warn("未能补报操作 {} 的结果：{}", entry.operation_id, sent.error().chain());
            kept.push_back(std::move(entry));
            last = std::unexpected(sent.error());
            continue;
        }
        logger().info("已补报操作 {}：{} {}", entry.operation_id, status, message);
        if (on_reported)
            on_reported(oplog::Entry{.started = entry.started,
                                     .operation_id = entry.operation_id,
                                     .kind = entry.kind,
                                     .outcome = status,
                                     .message = message,
                                     .duration = {},
                                     .text_chars = std::nullopt});
    }
    if (auto stored = store(kept); !stored) return stored;
    return last;
}

bool InFlight::desktop_lost(std::chrono::milliseconds wait, const OnReported& on_reported) {
    std::unique_lock lock(reporting_, std::defer_lock);
    if (!lock.try_lock_for(wait)) {
        logger().warn("桌面连接已断开时仍有操作结果在上报，未等其完成；下次启动时补报");
        return false;
    }
    // From here on the cycle's reports are refused: the process is ending.
    desktop_gone_ = true;
    if (!current_) return false;
    hub::Timeouts timeouts;
    timeouts.request = desktop_lost_request_limit;
    auto client = hub::HubClient::create(hub_url_, timeouts);
    if (!client) return false;
    const computer_use::Timing timing = computer_use::Timing::real();
    auto reported = report_left_locked(*client, hand_token_.view(), timing, on_reported);
    if (!reported) logger().warn("桌面连接已断开，未能上报进行中的操作：{}；下次启动时补报", reported.error().chain());
    return reported.has_value();
}

}  // namespace velto::ops
