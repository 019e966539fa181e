#include "state/in_flight_record.hpp"

#include <cerrno>
#include <system_error>

#include "base/files.hpp"
#include "base/json.hpp"

namespace velto::inflight {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

constexpr std::string_view unreadable = "本机进行中操作记录无法读取";

constexpr std::string_view stage_announced = "announced";
constexpr std::string_view stage_started = "started";

std::string_view name_of(Stage stage) {
    return stage == Stage::Announced ? stage_announced : stage_started;
}

Result<Entry> entry_from(const json::Json& value) {
    auto fields = json::Fields::of(value);
    if (!fields) return fail(fields.error());
    Entry entry;
    auto id = fields->required_string("operation_id");
    if (!id) return fail(id.error());
    entry.operation_id = std::move(*id);
    auto kind = fields->required_string("kind");
    if (!kind) return fail(kind.error());
    entry.kind = std::move(*kind);
    auto started = fields->optional_integer("started_ms");
    if (!started) return fail(started.error());
    entry.started = std::chrono::system_clock::time_point(milliseconds(started->value_or(0)));
    auto outcome = fields->optional_string("outcome");
    if (!outcome) return fail(outcome.error());
    entry.outcome = std::move(*outcome);
    auto message = fields->optional_string("message");
    if (!message) return fail(message.error());
    entry.message = message->value_or("");
    auto hub_url = fields->optional_string("hub_url");
    if (!hub_url) return fail(hub_url.error());
    entry.hub_url = hub_url->value_or("");
    auto hand_id = fields->optional_string("hand_id");
    if (!hand_id) return fail(hand_id.error());
    entry.hand_id = hand_id->value_or("");
    auto stage = fields->optional_string("stage");
    if (!stage) return fail(stage.error());
    if (*stage) {
        if (**stage == stage_announced)
            entry.stage = Stage::Announced;
        else if (**stage == stage_started)
            entry.stage = Stage::Started;
        else
            return fail(Error("unknown stage: " + **stage));
    }
    return entry;
}

}  // namespace

std::string text_of(std::span<const Entry> entries) {
    json::OrderedJson list = json::OrderedJson::array();
    for (const auto& e : entries) {
        json::OrderedJson object;
        object["operation_id"] = e.operation_id;
        object["kind"] = e.kind;
        object["started_ms"] = std::chrono::duration_cast<milliseconds>(e.started.time_since_epoch()).count();
        if (!e.hub_url.empty()) object["hub_url"] = e.hub_url;
        if (!e.hand_id.empty()) object["hand_id"] = e.hand_id;
        if (e.stage) object["stage"] = std::string(name_of(*e.stage));
        if (e.outcome) {
            object["outcome"] = *e.outcome;
            object["message"] = e.message;
        }
        list.push_back(std::move(object));
    }
    return json::dump_compact(list);
}

Result<std::vector<Entry>> entries_from_text(std::string_view text) {
    auto document = json::parse_strict(text);
    if (!document) return fail(Error(std::string(unreadable), document.error()));
    if (!document->is_array()) return fail(Error(std::string(unreadable), Error("expected a JSON array")));
    std::vector<Entry> entries;
    for (const auto& value : *document) {
        auto entry = entry_from(value);
        if (!entry) return fail(Error(std::string(unreadable), entry.error()));
        entries.push_back(std::move(*entry));
    }
    return entries;
}

fs::path beside(const fs::path& operations_record) {
    return operations_record.parent_path() / "in_flight.json";
}

Result<std::vector<Entry>> load(const fs::path& file) {
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) return std::vector<Entry>{};
    auto text = files::read_whole_file(file);
    if (!text) return fail(Error(std::string(unreadable), text.error()));
    return entries_from_text(*text);
}

Result<void> store(const fs::path& file, std::span<const Entry> entries) {
    if (entries.empty()) {
        std::error_code ec;
        fs::remove(file, ec);
        if (ec) return fail(Error("无法更新本机进行中操作记录", Error(ec.message())));
        return {};
    }
    if (auto written = files::write_private_file(file, text_of(entries)); !written)
        return fail(Error("无法写入本机进行中操作记录", written.error()));
    return {};
}

}  // namespace velto::inflight
