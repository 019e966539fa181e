// Strict JSON reader: any input parses or fails cleanly; a parsed document dumps to text that
// re-parses to the same value, and the field reader answers every typed read without crashing.

#include "base/json.hpp"

#include <array>
#include <string_view>

#include "fuzz_util.hpp"

using namespace velto;

namespace {

// Every typed read on one object; each must answer a value or an error, never crash.
void read_fields(const json::Json& value) {
    json::Fields fields(value);
    json::Fields null_wrong(value, json::NullField::wrong_type);
    auto of = json::Fields::of(value);
    fuzz::check(of.has_value() == value.is_object(), "Fields::of accepts exactly objects");
    fuzz::check(fields.is_object() == value.is_object(), "Fields::is_object");

    std::array<std::string_view, 6> keys = {"ok", "message", "items", "x", "", "\xff"};
    for (const json::Fields* f : {&fields, &null_wrong}) {
        for (auto key : keys) {
            (void)f->find(key);
            (void)f->required_string(key);
            (void)f->optional_string(key);
            (void)f->required_bool(key);
            (void)f->optional_bool(key);
            (void)f->required_number(key);
            (void)f->optional_number(key);
            (void)f->optional_unsigned(key);
            (void)f->optional_integer(key);
            (void)f->required_object(key);
            (void)f->optional_object(key);
            (void)f->required_array(key);
            (void)f->optional_array(key);
            (void)f->string_if(key);
            (void)f->bool_if(key);
        }
    }
    if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            (void)json::number_of(item);
            (void)fields.required_number(key);
            (void)fields.optional_unsigned(key);
            (void)fields.optional_integer(key);
            (void)json::optional_int(value, key);
            (void)json::optional_string(value, key);
            fuzz::check(fields.find(key) != nullptr, "a present key is found");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto parsed = json::parse_strict(fuzz::as_text(data, size));
    if (!parsed) {
        fuzz::check(!parsed.error().message().empty(), "a failure says why");
        return 0;
    }
    const json::Json& value = *parsed;
    (void)json::number_of(value);
    read_fields(value);

    // Round trip: what we write, we read back as the same value.
    std::string text = json::dump_compact(value);
    auto again = json::parse_strict(text);
    if (!again) fuzz::broken("a dumped document does not re-parse");
    fuzz::check(*again == value, "a dumped document re-parses to another value");
    fuzz::check(json::dump_compact(*again) == text, "dumping is not stable");
    return 0;
}
