#pragma once
// Strict JSON: a key given twice, a wrong type or a missing required key is a decoding failure.
// Numbers keep their three forms (unsigned, negative integer, float).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velto::json {

using Json = nlohmann::json;
// Keeps keys in insertion order so that written bodies follow the wire order.
using OrderedJson = nlohmann::ordered_json;

// Parses a whole document; duplicate keys anywhere make it fail.
Result<Json> parse_strict(std::string_view text);

// Field readers for decoding wire records; each fails on a wrong type.
Result<std::string> required_string(const Json& object, std::string_view key);
Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key);
Result<bool> required_bool(const Json& object, std::string_view key);
Result<std::optional<bool>> optional_bool(const Json& object, std::string_view key);
Result<std::optional<std::int64_t>> optional_int(const Json& object, std::string_view key);

// Compact serialisation (no white space), as the Hub and our files expect.
std::string dump_compact(const OrderedJson& value);
std::string dump_compact(const Json& value);

}  // namespace velto::json
