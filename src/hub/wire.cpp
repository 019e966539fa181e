#include "hub/wire.hpp"

#include <fmt/format.h>

namespace velto::hub {

namespace {

using json::Json;
using json::OrderedJson;

Error field_error(std::string_view key, std::string_view what) {
    return Error(fmt::format("field \"{}\": {}", key, what));
}

const Json* find(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An optional text may be absent or null.
Result<std::optional<std::string>> opt_string(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (v == nullptr || v->is_null()) return std::optional<std::string>{};
    if (!v->is_string()) return fail(field_error(key, "expected a string"));
    return std::optional<std::string>(v->get<std::string>());
}

Result<std::string> req_string(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (v == nullptr) return fail(field_error(key, "missing"));
    if (!v->is_string()) return fail(field_error(key, "expected a string"));
    return v->get<std::string>();
}

Result<bool> req_bool(const Json& object, std::string_view key) {
    const Json* v = find(object, key);
    if (v == nullptr) return fail(field_error(key, "missing"));
    if (!v->is_boolean()) return fail(field_error(key, "expected a boolean"));
    return v->get<bool>();
}

Result<Json> parse_object(std::string_view body) {
    auto doc = json::parse_strict(body);
    if (!doc) return fail(doc.error());
    if (!doc->is_object()) return fail("expected a JSON object");
    return doc;
}

// The two fields every answer shares.
template <class Record>
Result<void> read_common(const Json& doc, Record& out) {
    auto ok = req_bool(doc, "ok");
    if (!ok) return fail(ok.error());
    auto message = opt_string(doc, "message");
    if (!message) return fail(message.error());
    out.ok = *ok;
    out.message = std::move(*message);
    return {};
}

// Reads several optional texts into their slots, stopping at the first bad one.
Result<void> read_optional(const Json& doc,
                           std::initializer_list<std::pair<std::string_view, std::optional<std::string>*>> fields) {
    for (auto [key, slot] : fields) {
        auto value = opt_string(doc, key);
        if (!value) return fail(value.error());
        *slot = std::move(*value);
    }
    return {};
}

void wipe(std::string& s) {
    volatile char* p = s.data();
    for (std::size_t i = 0; i < s.capacity(); ++i) p[i] = 0;
    s.clear();
}

}  // namespace

std::string register_body(std::string_view machine_id, std::string_view device_name) {
    OrderedJson body = OrderedJson::object();
    body["machine_id"] = std::string(machine_id);
    body["device_name"] = std::string(device_name);
    body["os"] = std::string(platform_name);
    body["version"] = std::string(client_version);
    return json::dump_compact(body);
}

std::string heartbeat_body(bool online, bool enabled) {
    OrderedJson body = OrderedJson::object();
    body["version"] = std::string(client_version);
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
    if (auto s = read_common(*doc, out); !s) return fail(s.error());
    return out;
}

Result<RegisterResponse> decode_register(std::string_view body) {
    auto doc = parse_object(body);
    if (!doc) return fail(doc.error());
    RegisterResponse out;
    if (auto s = read_common(*doc, out); !s) return fail(s.error());
    if (auto s = read_optional(*doc, {{"hand_id", &out.hand_id}}); !s) return fail(s.error());
    auto token = opt_string(*doc, "token");
    if (!token) return fail(token.error());
    if (*token) {
        out.token = WipedString(std::move(**token));
        // The token is a secret: the parsed document's copy goes too.
        wipe((*doc)["token"].get_ref<std::string&>());
    }
    return out;
}

Result<OperationView> decode_operation(const Json& item) {
    if (!item.is_object()) return fail("operation: expected a JSON object");
    OperationView op;
    auto id = req_string(item, "id");
    if (!id) return fail(id.error());
    auto status = req_string(item, "status");
    if (!status) return fail(status.error());
    auto kind = opt_string(item, "kind");
    if (!kind) return fail(kind.error());
    auto title = opt_string(item, "title");
    if (!title) return fail(title.error());
    op.id = std::move(*id);
    op.status = std::move(*status);
    op.kind = kind->value_or("");
    op.title = title->value_or("");
    if (const Json* payload = find(item, "payload"); payload != nullptr && !payload->is_null()) op.payload = *payload;
    return op;
}

Result<PullResponse> decode_pull(std::string_view body) {
    auto doc = parse_object(body);
    if (!doc) return fail(doc.error());
    PullResponse out;
    if (auto s = read_common(*doc, out); !s) return fail(s.error());
    const Json* items = find(*doc, "items");
    if (items == nullptr) return out;
    if (!items->is_array()) return fail(field_error("items", "expected an array"));
    out.items.reserve(items->size());
    for (std::size_t i = 0; i < items->size(); ++i) {
        auto op = decode_operation((*items)[i]);
        if (!op) return fail(Error(fmt::format("items[{}]: {}", i, op.error().message())));
        out.items.push_back(std::move(*op));
    }
    return out;
}

Result<MeResponse> decode_me(std::string_view body) {
    auto doc = parse_object(body);
    if (!doc) return fail(doc.error());
    MeResponse out;
    if (auto s = read_common(*doc, out); !s) return fail(s.error());
    if (auto s = read_optional(*doc, {{"email", &out.email}}); !s) return fail(s.error());
    return out;
}

Result<PresignResponse> decode_presign(std::string_view body) {
    auto doc = parse_object(body);
    if (!doc) return fail(doc.error());
    PresignResponse out;
    if (auto s = read_common(*doc, out); !s) return fail(s.error());
    if (auto s = read_optional(*doc, {{"method", &out.method}, {"url", &out.url}, {"key", &out.key}}); !s)
        return fail(s.error());
    return out;
}

}  // namespace velto::hub
