#include "agent/final_report.hpp"

#include <span>
#include <string>

namespace velto::computer_use {

namespace {

constexpr std::string_view png_content_type = "image/png";

}  // namespace

Result<void> report_finished(hub::HubClient& client, const Timing& timing, std::string_view hand_token,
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

Result<void> report_done_with_screenshot(hub::HubClient& client, const Timing& timing, std::string_view hand_token,
                                         std::string_view operation_id, std::string_view message,
                                         const desktop::ScreenshotPng& screenshot) {
    const std::uint64_t size = screenshot.bytes.size();
    auto target = client.presign_attachment(hand_token, operation_id, screenshot.file_name, png_content_type, size);
    if (!target) return fail(target.error());
    if (auto sent = client.upload_bytes(target->url, std::span<const std::uint8_t>(screenshot.bytes)); !sent)
        return sent;
    hub::AttachmentRef attachment{target->key, screenshot.file_name, std::string(png_content_type), size};
    return report_finished(client, timing, hand_token, operation_id, "done", message, attachment);
}

}  // namespace velto::computer_use
