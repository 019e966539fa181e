#include "hub/wire.hpp"

#include <fmt/format.h>

#include "base/product.hpp"
#include "base/secure_wipe.hpp"

namespace velto::hub {

namespace {

using json::Json;
using json::OrderedJson;

Result<Json> parse_object(std::string_view body) {
    auto doc = json::parse_strict(body);
    if (!doc) return fail(doc.error());
    if (!doc->is_object()) return fail("expected a JSON object");
    return doc;
}

// The two fields every answer shares; null reads as absent throughout the answers.
template <class Record>
Result<void> read_common(const json::Fields& fields, Record& out) {
    auto ok = fields.required_bool("ok");
    if (!ok) return fail(ok.error());
    auto message = fields.optional_string("message");
    if (!message) return fail(message.error());
    out.ok = *ok;
    out.message = std::move(*message);
    return {};
}

// Reads several optional texts into their slots, stopping at the first bad one.
Result<void> read_optional(const json::Fields& fields,
                           std::initializer_list<std::pair<std::string_view, std::optional<std::string>*>> slots) {
    for (auto [key, slot] : slots) {
        auto value = fields.optional_string(key);
        if (!value) return fail(value.error());
        *slot = std::move(*value);
    }
    return {};
}

}  // namespace

std::string register_body(std::string_view machine_id, std::string_view device_name) {
    OrderedJson body = OrderedJson::object();
    body["machine_id"] = std::string(machine_id);
    body["device_name"] = std::string(device_name);
    body["os"] = std::string(platform_name);
    body["version"] = std::string(product::client_version);
    return json::dump_compact(body);
}

std::string heartbeat_body(bool online, bool enabled) {
    OrderedJson body = OrderedJson::object();
    body["version"] = std::string(product::client_version);
    body["online"] = online;
    body["enabled"] = enabled;
    return json::dump_compact(body);
}

std::string status_body(std::string_view status, std::optional<std::string_view> message,
                        const std::optional<AttachmentRef>& attachment) {
    OrderedJson body = OrderedJson::object();
    body["status"] = std::string(status);
    if (message) body["message"] = std::string(*message);
    if (attachment) {
        OrderedJson ref = OrderedJson::object();
        ref["key"] = attachment->key;
        ref["filename"] = attachment->filename;
        ref["content_type"] = attachment->content_type;
        ref["size"] = attachment->size;
        body["attachment"] = std::move(ref);
    }
    return json::dump_compact(body);
}

std::string presign_body(std::string_view filename, std::string_view content_type, std::uint64_t size) {
    OrderedJson body = OrderedJson::object();
    body["filename"] = std::string(filename);
    body["content_type"] = std::string(content_type);
    body["size"] = size;
    return json::dump_compact(body);
}

Result<OkResponse> decode_ok(std::string_view body) {
    auto doc = parse_object(body);
    if (!doc) return fail(doc.error());
    OkResponse out;
    if (auto s = read_common(json::Fields(*doc), out); !s) return fail(s.error());
    return out;
}

Result<RegisterResponse> decode_register(std::string_view body) {
    auto doc = parse_object(body);
    if (!doc) return fail(doc.error());
    json::Fields fields(*doc);
    RegisterResponse out;
    if (auto s = read_common(fields, out); !s) return fail(s.error());
    if (auto s = read_optional(fields, {{"hand_id", &out.hand_id}}); !s) return fail(s.error());
    auto token = fields.optional_string("token");
    if (!token) return fail(token.error());
    if (*token) {
        out.token = WipedString(std::move(**token));
        // The token is a secret: the parsed document's copy goes too.
        secure_wipe((*doc)["token"].get_ref<std::string&>());
    }
    return out;
}

Result<OperationView> decode_operation(Json item) {
    auto fields = json::Fields::of(item);
    if (!fields) return fail("operation: expected a JSON object");
    auto id = fields->required_string("id");
    if (!id) return fail(id.error());
    auto status = fields->required_string("status");
    if (!status) return fail(status.error());
    auto kind = fields->optional_string("kind");
    if (!kind) return fail(kind.error());
    auto title = fields->optional_string("title");
    if (!title) return fail(title.error());
    OperationView op;
    op.id = std::move(*id);
    op.status = std::move(*status);
    op.kind = kind->value_or("");
    op.title = title->value_or("");
    // The payload is moved out, never copied: it is the Hub's to shape.
    if (auto payload = item.find("payload"); payload != item.end() && !payload->is_null())
        op.payload = std::move(*payload);
    return op;
}

Result<PullResponse> decode_pull(std::string_view body) {
    auto doc = parse_object(body);
    if (!doc) return fail(doc.error());
    json::Fields fields(*doc);
    PullResponse out;
    if (auto s = read_common(fields, out); !s) return fail(s.error());
    auto items = fields.optional_array("items");
    if (!items) return fail(items.error());
    if (*items == nullptr) return out;
    Json& list = (*doc)["items"];
    out.items.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto op = decode_operation(std::move(list[i]));
        if (!op) return fail(Error(fmt::format("items[{}]: {}", i, op.error().message())));
        out.items.push_back(std::move(*op));
    }
    return out;
}

Result<MeResponse> decode_me(std::string_view body) {
    auto doc = parse_object(body);
    if (!doc) return fail(doc.error());
    json::Fields fields(*doc);
    MeResponse out;
    if (auto s = read_common(fields, out); !s) return fail(s.error());
    if (auto s = read_optional(fields, {{"email", &out.email}}); !s) return fail(s.error());
    return out;
}

Result<PresignResponse> decode_presign(std::string_view body) {
    auto doc = parse_object(body);
    if (!doc) return fail(doc.error());
    json::Fields fields(*doc);
    PresignResponse out;
    if (auto s = read_common(fields, out); !s) return fail(s.error());
    if (auto s = read_optional(fields, {{"method", &out.method}, {"url", &out.url}, {"key", &out.key}}); !s)
        return fail(s.error());
    return out;
}

}  // namespace velto::hub
