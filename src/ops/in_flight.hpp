#pragma once
// The operation in flight, kept on record so that nothing is left "running" at the Hub for ever and
// nothing is reported twice. The cycle notes an operation before its "running" report, notes again
// once that report got through (from then on it is carried out), notes its outcome before its final
// report, and clears it once that report got through; whatever an instance that was killed, crashed
// or lost its desktop leaves there is reported by the next one (its own outcome when it had one, else
// failed with a sentence saying how far it got), with the usual final-report retries.
//
// The record decides what is reported, not the way a Hub lists operations: an entry whose final report
// was never confirmed is reported, unless the Hub lists it as pending (it never started and runs now)
// or in any state but running (the Hub has settled it: done, failed, cancelled...). An entry is
// reported only to the Hub and Hand it was taken from.
//
// One object per process, shared by the start-up, the sync worker and the desktop-loss path: the
// reports go through it one at a time, and once the desktop is lost only that path reports.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/task_env.hpp"
#include "base/error.hpp"
#include "base/wiped_string.hpp"
#include "hub/hub_client.hpp"
#include "state/in_flight_record.hpp"
#include "state/operations_record.hpp"

namespace velto::ops {

// An operation cut short by the end of the process that carried it out.
inline constexpr std::string_view interrupted_message = "客户端在执行该操作时意外退出，操作未完成";
// An operation whose "running" report was never confirmed: nothing of it was carried out.
inline constexpr std::string_view not_started_message = "未能确认操作已开始，未执行";
// An operation under which the desktop went away (the session ended, the display server stopped).
inline constexpr std::string_view desktop_lost_message = "桌面连接已断开（桌面会话已结束），操作未完成";
// What the cycle is told once the desktop-loss path has taken over the reports.
inline constexpr std::string_view reports_taken_over_message = "桌面连接已断开，不再上报";

// An entry for another Hub or Hand is kept this long for a return to it, then let go unreported.
inline constexpr std::chrono::hours foreign_entry_keep{24 * 30};

// Where operations are taken from: the Hub (its base address) and the Hand.
struct Origin {
    std::string hub_url;
    std::string hand_id;
    // The Hub's address as configured is compared by its base (trimmed, no trailing "/").
    static Origin of(std::string_view hub_url, std::string_view hand_id);
    bool operator==(const Origin&) const = default;
};

// What becomes of one entry on record, given the Hub's list.
struct Settlement {
    enum class Verdict {
        Report,  // send `status` with `message` as its final report
        Drop,    // let it go unreported: it never started, or the Hub has settled it
        Keep,    // another Hub's or Hand's: never sent here, kept for that one
    };
    Verdict verdict = Verdict::Drop;
    std::string status;
    std::string message;
};

// The rule, apart from any request: `listed` is the entry's status in the Hub's list (none when the
// list does not hold it); `desktop_lost` says the desktop went away under the operation.
Settlement settle(const inflight::Entry& entry, const Origin& here, std::optional<std::string_view> listed,
                  bool desktop_lost, std::chrono::system_clock::time_point now);

class InFlight {
public:
    using Send = std::function<Result<void>()>;
    using OnReported = std::function<void(const oplog::Entry&)>;

    // Without a file nothing is kept on disk (the reports still go through one at a time).
    explicit InFlight(std::optional<std::filesystem::path> file);
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

    // Notes the operation, then sends its "running" report, and notes that it got through: the
    // operation is then carried out. When that report fails the note stays as announced only (the
    // report may have reached the Hub) and nothing of the operation is carried out.
    Result<void> start(const hub::OperationView& op, const Origin& origin, std::string_view hand_token,
                       const Send& report_running);

    // Notes the outcome, then sends the final report; the note goes once the report got through.
    Result<void> finish(std::string_view operation_id, std::string_view outcome, std::string_view message,
                        const Send& report_final);

    // Settles what is on record from before (an earlier instance, or a final report that did not get
    // out) against `listed`, the Hub's list from this cycle's pull (see `settle`). An entry that cannot
    // be reported yet stays. `on_reported` is told of each report that got through.
    Result<void> report_left(hub::HubClient& client, const Origin& origin, std::string_view hand_token,
                             std::span<const hub::OperationView> listed, const computer_use::Timing& timing,
                             const OnReported& on_reported);

    // The desktop has gone away: from now on only this call reports. The operation in flight, if any,
    // is reported failed with `desktop_lost_message`, waiting up to `wait` for a report the cycle is
    // sending. Whether one was reported.
    bool desktop_lost(std::chrono::milliseconds wait, const OnReported& on_reported);

private:
    Result<void> report_left_locked(hub::HubClient& client, const Origin& origin, std::string_view hand_token,
                                    std::span<const hub::OperationView> listed, const computer_use::Timing& timing,
                                    const OnReported& on_reported);
    Result<std::vector<inflight::Entry>> load() const;
    Result<void> store(const std::vector<inflight::Entry>& entries);

    std::optional<std::filesystem::path> file_;
    std::timed_mutex reporting_;  // held while a report is being made
    bool desktop_gone_ = false;   // under reporting_
    // The operation this process carries out, and where it was taken from.
    std::optional<std::string> current_;
    Origin origin_;
    WipedString hand_token_;
    std::vector<inflight::Entry> in_memory_;  // the record, when there is no file
};

}  // namespace velto::ops
