#pragma once
// The final "done"/"failed" report of an operation: a lost report would leave the operation running
// on the Hub for good, so it is tried again after short pauses; Kicked is never retried.

#include <chrono>
#include <optional>
#include <string_view>

#include "agent/task_env.hpp"
#include "base/error.hpp"
#include "desktop/screen.hpp"
#include "hub/hub_client.hpp"

namespace velto::computer_use {

// Pauses before the second and third attempt of a final report.
inline constexpr std::chrono::milliseconds report_retry_pauses[] = {std::chrono::milliseconds(200),
                                                                    std::chrono::milliseconds(400)};

// Tried up to three times; the last attempt's error.
Result<void> report_finished(hub::HubClient& client, const Timing& timing, std::string_view hand_token,
                             std::string_view operation_id, std::string_view status, std::string_view message,
                             const std::optional<hub::AttachmentRef>& attachment = std::nullopt);

// Uploads the screenshot once, then reports the operation done with it as attachment (retried as above).
Result<void> report_done_with_screenshot(hub::HubClient& client, const Timing& timing, std::string_view hand_token,
                                         std::string_view operation_id, std::string_view message,
                                         const desktop::ScreenshotPng& screenshot);

}  // namespace velto::computer_use
