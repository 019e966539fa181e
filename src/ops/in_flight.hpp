#pragma once
// The operation in flight, kept on record so that nothing is left "running" at the Hub for ever and
// nothing is reported twice. The cycle notes an operation before its "running" report and its outcome
// before its final report, and clears it once that report got through; whatever an instance that was
// killed, crashed or lost its desktop leaves there is reported by the next one (its own outcome when it
// had one, else failed with a sentence), with the usual final-report retries. The Hub's list of open
// operations decides: one it no longer lists was reported already, one still pending never started.
//
// One object per process, shared by the start-up, the sync worker and the desktop-loss path: the
// reports go through it one at a time, and once the desktop is lost only that path reports.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "agent/task_env.hpp"
#include "base/error.hpp"
#include "base/wiped_string.hpp"
#include "hub/hub_client.hpp"
#include "state/in_flight_record.hpp"
#include "state/operations_record.hpp"

namespace velto::ops {

// An operation cut short by the end of the process that carried it out.
inline constexpr std::string_view interrupted_message = "客户端在执行该操作时意外退出，操作未完成";
// An operation under which the desktop went away (the session ended, the display server stopped).
inline constexpr std::string_view desktop_lost_message = "桌面连接已断开（桌面会话已结束），操作未完成";
// What the cycle is told once the desktop-loss path has taken over the reports.
inline constexpr std::string_view reports_taken_over_message = "桌面连接已断开，不再上报";

class InFlight {
public:
    using Send = std::function<Result<void>()>;
    using OnReported = std::function<void(const oplog::Entry&)>;

    // Without a file nothing is kept on disk (the reports still go through one at a time).
    explicit InFlight(std::optional<std::filesystem::path> file);
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

    // Notes the operation, then sends its "running" report; the note goes again when that report fails
    // (the operation then stays pending at the Hub and nothing of it ran).
    Result<void> start(const hub::OperationView& op, std::string_view hub_url, std::string_view hand_token,
                       const Send& report_running);

    // Notes the outcome, then sends the final report; the note goes once the report got through.
    Result<void> finish(std::string_view operation_id, std::string_view outcome, std::string_view message,
                        const Send& report_final);

    // Reports what is on record from before (an earlier instance, or a final report that did not get
    // out): only operations the Hub still lists as running are reported; an entry that cannot be
    // reported yet stays. `on_reported` is told of each report that got through.
    Result<void> report_left(hub::HubClient& client, std::string_view hand_token, const computer_use::Timing& timing,
                             const OnReported& on_reported);

    // The desktop has gone away: from now on only this call reports. The operation in flight, if any,
    // is reported failed with `desktop_lost_message`, waiting up to `wait` for a report the cycle is
    // sending. Whether one was reported.
    bool desktop_lost(std::chrono::milliseconds wait, const OnReported& on_reported);

private:
    Result<void> report_left_locked(hub::HubClient& client, std::string_view hand_token,
                                    const computer_use::Timing& timing, const OnReported& on_reported);
    Result<std::vector<inflight::Entry>> load() const;
    Result<void> store(const std::vector<inflight::Entry>& entries);

    std::optional<std::filesystem::path> file_;
    std::timed_mutex reporting_;  // held while a report is being made
    bool desktop_gone_ = false;   // under reporting_
    // The operation this process carries out, and where it was taken from.
    std::optional<std::string> current_;
    std::string hub_url_;
    WipedString hand_token_;
    std::vector<inflight::Entry> in_memory_;  // the record, when there is no file
};

}  // namespace velto::ops
