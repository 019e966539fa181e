#pragma once
// Strict JSON: a key given twice, nesting deeper than max_depth, a wrong type or a missing required
// key is a decoding failure. Numbers keep their three forms (unsigned, negative integer, float).

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.hpp"

namespace velto::json {

using Json = nlohmann::json;
// Keeps keys in insertion order so that written bodies follow the wire order.
using OrderedJson = nlohmann::ordered_json;

// The deepest nesting of arrays and objects a parsed document may have. Real answers stay within a
// handful of levels; the limit keeps every later recursive walk (copy, compare, dump) shallow.
inline constexpr std::size_t max_depth = 128;

// Parses a whole document; duplicate keys anywhere or nesting beyond max_depth make it fail.
Result<Json> parse_strict(std::string_view text);

// A JSON number in the form its text had.
using Number = std::variant<std::uint64_t, std::int64_t, double>;
// The number a value holds, if it holds one.
std::optional<Number> number_of(const Json& value);

// Whether an optional field holding null reads as absent or as a value of the wrong type.
enum class NullField { absent, wrong_type };

// Typed reads of an object's fields. A wrong type or a missing required key is an error naming the
// field: `field "key": missing`, `field "key": expected a string`. A value that is not an object
// reads as one without fields (use of() to refuse it instead).
class Fields {
public:
    explicit Fields(const Json& value, NullField nulls = NullField::absent);
    // The fields of an object; anything else fails with "expected a JSON object".
    static Result<Fields> of(const Json& value, NullField nulls = NullField::absent);

    bool is_object() const { return object_ != nullptr; }
    // The raw value under a key, null included; nullptr when absent.
    const Json* find(std::string_view key) const;

    Result<std::string> required_string(std::string_view key) const;
    Result<std::optional<std::string>> optional_string(std::string_view key) const;
    Result<bool> required_bool(std::string_view key) const;
    Result<std::optional<bool>> optional_bool(std::string_view key) const;
    // Any of the three number forms, as given.
    Result<Number> required_number(std::string_view key) const;
    Result<std::optional<Number>> optional_number(std::string_view key) const;
    // A whole number >= 0 (unsigned form, or the integer form of a value built in code).
    Result<std::optional<std::uint64_t>> optional_unsigned(std::string_view key) const;
    // A whole number that fits 64 signed bits, from either integer form.
    Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const;
    // Containers: a pointer into the read value, nullptr when the optional one is absent.
    Result<const Json*> required_object(std::string_view key) const;
    Result<const Json*> optional_object(std::string_view key) const;
    Result<const Json*> required_array(std::string_view key) const;
    Result<const Json*> optional_array(std::string_view key) const;

    // Lenient reads for answers where a wrong type means "not given": the value only if it has the type.
    const std::string* string_if(std::string_view key) const;
    std::optional<bool> bool_if(std::string_view key) const;

private:
    // The value under a key unless it is absent (or null, when nulls read as absent).
    const Json* present(std::string_view key) const;
    template <class T, class Read>
    Result<std::optional<T>> optional(std::string_view key, std::string_view expected, Read read) const;
    template <class T>
    Result<T> required(std::string_view key, Result<std::optional<T>> field) const;

    const Json* object_ = nullptr;
    NullField nulls_;
};

// Shorthands for one field of an object; null counts as a wrong type (stored files never hold it).
Result<std::string> required_string(const Json& object, std::string_view key);
Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key);
Result<bool> required_bool(const Json& object, std::string_view key);
Result<std::optional<bool>> optional_bool(const Json& object, std::string_view key);
Result<std::optional<std::int64_t>> optional_int(const Json& object, std::string_view key);

// Compact serialisation (no white space), as the Hub and our files expect.
std::string dump_compact(const OrderedJson& value);
std::string dump_compact(const Json& value);

}  // namespace velto::json
