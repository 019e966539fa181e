#pragma once
// The Hub's wire records: request bodies written compactly with keys in their fixed order, and
// strict readers for the answers (unknown keys ignored; a key given twice, a wrong type or a
// missing required key fails).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"
#include "base/wiped_string.hpp"

namespace velto::hub {

// The platform the Hand announces at registration.
#if defined(__APPLE__)
inline constexpr std::string_view platform_name = "macos";
#else
inline constexpr std::string_view platform_name = "linux";
#endif

// An uploaded file as the status report names it.
struct AttachmentRef {
    std::string key;
    std::string filename;
    std::string content_type;
    std::uint64_t size = 0;
};

// One queued operation.
struct OperationView {
    std::string id;
    std::string kind;                   // empty when absent
    std::string title;                  // empty when absent
    std::string status;                 // the client acts only on "pending"
    std::optional<json::Json> payload;  // null counts as absent
};

struct OkResponse {
    bool ok = false;
    std::optional<std::string> message;
};

struct RegisterResponse {
    bool ok = false;
    std::optional<std::string> message;
    std::optional<std::string> hand_id;
    std::optional<WipedString> token;
};

struct PullResponse {
    bool ok = false;
    std::optional<std::string> message;
    std::vector<OperationView> items;
};

struct MeResponse {
    bool ok = false;
    std::optional<std::string> message;
    std::optional<std::string> email;
};

struct PresignResponse {
    bool ok = false;
    std::optional<std::string> message;
    std::optional<std::string> method;
    std::optional<std::string> url;
    std::optional<std::string> key;
};

// Request bodies.
std::string register_body(std::string_view machine_id, std::string_view device_name);
std::string heartbeat_body(bool online, bool enabled);
// "message" and "attachment" are left out entirely when absent.
std::string status_body(std::string_view status, std::optional<std::string_view> message,
                        const std::optional<AttachmentRef>& attachment);
std::string presign_body(std::string_view filename, std::string_view content_type, std::uint64_t size);

// Answer readers; the error is the decoder's own text.
Result<OkResponse> decode_ok(std::string_view body);
Result<RegisterResponse> decode_register(std::string_view body);
Result<PullResponse> decode_pull(std::string_view body);
Result<MeResponse> decode_me(std::string_view body);
Result<PresignResponse> decode_presign(std::string_view body);
// Takes the item by value so that a caller can move it and its payload in.
Result<OperationView> decode_operation(json::Json item);

}  // namespace velto::hub
