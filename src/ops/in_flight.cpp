#include "ops/in_flight.hpp"

#include <algorithm>

#include "agent/final_report.hpp"
#include "base/hub_url.hpp"
#include "base/log.hpp"

namespace velto::ops {

namespace {

spdlog::logger& logger() {
    return log::get(log::target::ops);
}

// The requests of the desktop-loss path: the session is ending, so each is kept short.
constexpr std::chrono::seconds desktop_lost_request_limit{4};

constexpr std::string_view listed_pending = "pending";
constexpr std::string_view listed_running = "running";
constexpr std::string_view cut_short_status = "failed";

std::vector<inflight::Entry>::iterator find_entry(std::vector<inflight::Entry>& entries, std::string_view id) {
    return std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.operation_id == id; });
}

std::optional<std::string_view> listed_status(std::span<const hub::OperationView> listed, std::string_view id) {
    auto it = std::find_if(listed.begin(), listed.end(), [&](const auto& op) { return op.id == id; });
    if (it == listed.end()) return std::nullopt;
    return std::string_view(it->status);
}

}  // namespace

Origin Origin::of(std::string_view hub_url, std::string_view hand_id) {
    return Origin{HubUrl(hub_url).base(), std::string(hand_id)};
}

Settlement settle(const inflight::Entry& entry, const Origin& here, std::optional<std::string_view> listed,
                  bool desktop_lost, std::chrono::system_clock::time_point now) {
    using Verdict = Settlement::Verdict;
    const bool origin_known = !entry.hub_url.empty() && !entry.hand_id.empty();
    // Another Hub's id may name an unrelated operation here, another Hand's is not this token's to report.
    if (origin_known && Origin{entry.hub_url, entry.hand_id} != here)
        return {now - entry.started > foreign_entry_keep ? Verdict::Drop : Verdict::Keep, {}, {}};
    // Pending: it never started, and runs from this pull. Any state but running: the Hub has settled it.
    if (listed && *listed != listed_running) return {Verdict::Drop, {}, {}};
    // An entry of unknown origin is this Hand's only when the Hub lists it as this Hand's running one.
    if (!origin_known && !listed) return {Verdict::Drop, {}, {}};
    if (entry.outcome) return {Verdict::Report, *entry.outcome, entry.message};
    std::string_view message = interrupted_message;
    if (entry.stage == inflight::Stage::Announced)
        message = not_started_message;
    else if (desktop_lost)
        message = desktop_lost_message;
    return {Verdict::Report, std::string(cut_short_status), std::string(message)};
}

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

Result<void> InFlight::start(const hub::OperationView& op, const Origin& origin, std::string_view hand_token,
                             const Send& report_running) {
    std::lock_guard lock(reporting_);
    if (desktop_gone_) return fail(std::string(reports_taken_over_message));
    auto entries = load();
    if (!entries) {
        logger().warn("{}，已重新开始记录", entries.error().chain());
        entries.emplace();
    }
    // A note the disk refuses (a full disk) does not stop the work: the operation is still reported.
    entries->push_back(inflight::Entry{.operation_id = op.id,
                                       .kind = op.kind,
                                       .started = std::chrono::system_clock::now(),
                                       .outcome = std::nullopt,
                                       .message = {},
                                       .hub_url = origin.hub_url,
                                       .hand_id = origin.hand_id,
                                       .stage = inflight::Stage::Announced});
    if (auto stored = store(*entries); !stored)
        logger().warn("无法记下进行中的操作 {}：{}", op.id, stored.error().chain());
    origin_ = origin;
    hand_token_ = hand_token;
    // A "running" report that fails may still have reached the Hub: the note stays as announced only,
    // and nothing of the operation is carried out.
    if (auto sent = report_running(); !sent) return sent;
    current_ = op.id;
    if (auto it = find_entry(*entries, op.id); it != entries->end()) it->stage = inflight::Stage::Started;
    if (auto stored = store(*entries); !stored)
        logger().warn("无法记下操作 {} 已开始：{}", op.id, stored.error().chain());
    return {};
}

Result<void> InFlight::finish(std::string_view operation_id, std::string_view outcome, std::string_view message,
                              const Send& report_final) {
    std::lock_guard lock(reporting_);
    if (desktop_gone_) return fail(std::string(reports_taken_over_message));
    auto entries = load();
    if (!entries) entries.emplace();
    auto it = find_entry(*entries, operation_id);
    if (it == entries->end()) {
        entries->push_back(inflight::Entry{.operation_id = std::string(operation_id),
                                           .kind = {},
                                           .started = std::chrono::system_clock::now(),
                                           .outcome = std::nullopt,
                                           .message = {},
                                           .hub_url = origin_.hub_url,
                                           .hand_id = origin_.hand_id,
                                           .stage = inflight::Stage::Started});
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

Result<void> InFlight::report_left(hub::HubClient& client, const Origin& origin, std::string_view hand_token,
                                   std::span<const hub::OperationView> listed, const computer_use::Timing& timing,
                                   const OnReported& on_reported) {
    std::lock_guard lock(reporting_);
    if (desktop_gone_) return fail(std::string(reports_taken_over_message));
    current_.reset();  // nothing is in flight between operations
    return report_left_locked(client, origin, hand_token, listed, timing, on_reported);
}

Result<void> InFlight::report_left_locked(hub::HubClient& client, const Origin& origin, std::string_view hand_token,
                                          std::span<const hub::OperationView> listed,
                                          const computer_use::Timing& timing, const OnReported& on_reported) {
    auto entries = load();
    if (!entries) {
        // Unreadable: nothing in it can be reported; it is not kept to fail again at every tick.
        logger().warn("{}，已丢弃", entries.error().chain());
        return store({});
    }
    if (entries->empty()) return {};

    const auto now = std::chrono::system_clock::now();
    std::vector<inflight::Entry> kept;
    Result<void> last;
    for (auto& entry : *entries) {
        // Once the Hub has taken the Hand offline nothing more goes out: the rest waits on record.
        if (!last && is_kicked(last.error())) {
            kept.push_back(std::move(entry));
            continue;
        }
        const auto on_list = listed_status(listed, entry.operation_id);
        const bool lost_under_it = desktop_gone_ && current_ && *current_ == entry.operation_id;
        auto settlement = settle(entry, origin, on_list, lost_under_it, now);
        switch (settlement.verdict) {
            case Settlement::Verdict::Keep:
                kept.push_back(std::move(entry));
                continue;
            case Settlement::Verdict::Drop:
                if (!entry.hand_id.empty() && Origin{entry.hub_url, entry.hand_id} != origin)
                    logger().info("操作 {} 来自 {} 的 Hand {}，久未能补报，不再保留", entry.operation_id, entry.hub_url,
                                  entry.hand_id);
                else if (on_list && *on_list != listed_pending)
                    logger().info("操作 {} 在平台上已是 {}，不再补报", entry.operation_id, *on_list);
                continue;
            case Settlement::Verdict::Report:
                break;
        }
        auto sent = computer_use::report_finished(client, timing, hand_token, entry.operation_id, settlement.status,
                                                  settlement.message);
        if (!sent) {
            logger().warn("未能补报操作 {} 的结果：{}", entry.operation_id, sent.error().chain());
            kept.push_back(std::move(entry));
            last = std::unexpected(sent.error());
            continue;
        }
        logger().info("已补报操作 {}：{} {}", entry.operation_id, settlement.status, settlement.message);
        if (on_reported)
            on_reported(oplog::Entry{.started = entry.started,
                                     .operation_id = entry.operation_id,
                                     .kind = entry.kind,
                                     .outcome = settlement.status,
                                     .message = settlement.message,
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
    auto client = hub::HubClient::create(origin_.hub_url, timeouts);
    if (!client) return false;
    // The Hub may have settled the operation meanwhile (cancelled it): its list says.
    auto listed = client->pull_pending(hand_token_.view());
    if (!listed) {
        logger().warn("桌面连接已断开，未能上报进行中的操作：{}；下次启动时补报", listed.error().chain());
        return false;
    }
    const computer_use::Timing timing = computer_use::Timing::real();
    auto reported = report_left_locked(*client, origin_, hand_token_.view(), *listed, timing, on_reported);
    if (!reported) logger().warn("桌面连接已断开，未能上报进行中的操作：{}；下次启动时补报", reported.error().chain());
    return reported.has_value();
}

}  // namespace velto::ops
