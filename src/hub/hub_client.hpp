#pragma once
// The blocking Hub client: one per flow, bound to the Hub base URL. Every operation returns the
// endpoint's own Chinese messages; a 401 on the six Hand-token endpoints that act for the Hand is
// the Kicked error, which callers recognise by kind through any added context.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/wiped_string.hpp"
#include "hub/cookie.hpp"
#include "hub/http.hpp"
#include "hub/wire.hpp"
#include "state/session.hpp"

namespace velto::hub {

inline constexpr std::string_view kicked_message = "这台客户端已在网页被下线，请重新登录";
// The Hub no longer accepts this Hand's token.
Error kicked_error();

struct Timeouts {
    std::chrono::milliseconds request{20'000};
    // The model may think for a long time before it answers a computer-use step.
    std::chrono::milliseconds computer_use_step{90'000};
    // One bound for every request of a flow: each time-out is cut to what is left before it, and once it
    // has passed a request fails without being sent.
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt;
};

struct Registration {
    std::string hand_id;
    WipedString token;
};

struct PresignedUpload {
    std::string url;
    std::string key;
};

class HubClient {
public:
    // Normalises the URL (its message on failure); "无法创建 HTTP 客户端" when no client can be made.
    static Result<HubClient> create(std::string_view hub_url, Timeouts timeouts = {});

    const std::string& base_url() const { return base_url_; }
    // Sets or lifts the deadline of the client's time-outs.
    void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline) { timeouts_.deadline = deadline; }

    // Checks the cookie and machine identifier before anything is sent. The device name is the one
    // the app settled on at start-up, so no request waits on looking it up.
    Result<Registration> register_hand(const session::Credentials& credentials, std::string_view device_name);
    Result<void> heartbeat(std::string_view hand_token, bool online, bool enabled);
    Result<std::vector<OperationView>> pull_pending(std::string_view hand_token);
    Result<void> report_status_with_attachment(std::string_view hand_token, std::string_view operation_id,
                                               std::string_view status, std::optional<std::string_view> message,
                                               const std::optional<AttachmentRef>& attachment);
    Result<PresignedUpload> presign_attachment(std::string_view hand_token, std::string_view operation_id,
                                               std::string_view filename, std::string_view content_type,
                                               std::uint64_t size);
    // PUT to the absolute URL the Hub gave, with no credentials and no Content-Type.
    Result<void> upload_bytes(std::string_view url, std::span<const std::byte> bytes);
    Result<void> upload_bytes(std::string_view url, std::span<const std::uint8_t> bytes);
    // Any JSON answer is returned unchanged; the body is sent compactly as given.
    Result<json::Json> computer_use_step(std::string_view hand_token, std::string_view operation_id,
                                         const json::Json& body);
    Result<json::Json> computer_use_step(std::string_view hand_token, std::string_view operation_id,
                                         const json::OrderedJson& body);
    // The signed-in account's e-mail, whatever the status.
    Result<std::optional<std::string>> me(std::string_view cookie);
    Result<bool> session_is_active(std::string_view cookie);
    // A fresh web session cookie value for this Hand.
    Result<WipedString> issue_client_session(std::string_view hand_token);
    Result<void> logout_hand(std::string_view hand_token);
    Result<void> logout_browser_session(std::string_view cookie);

private:
    HubClient(std::string base_url, http::Client client, Timeouts timeouts)
        : base_url_(std::move(base_url)), client_(std::move(client)), timeouts_(timeouts) {}

    Result<http::Response> ask_me(std::string_view cookie);
    Result<void> sign_out(std::string_view path, Result<http::Header> credential, std::string_view failure);
    Result<json::Json> step_request(std::string_view hand_token, std::string_view operation_id, std::string body);
    // The time-out of one request, cut to the deadline; zero once it has passed.
    std::chrono::milliseconds limit(std::chrono::milliseconds timeout) const;

    std::string base_url_;
    http::Client client_;
    Timeouts timeouts_;
};

}  // namespace velto::hub
