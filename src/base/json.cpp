#include "base/json.hpp"

#include <fmt/format.h>

#include <set>
#include <vector>

namespace velto::json {

namespace {

// A DOM builder on nlohmann's SAX interface that refuses repeated keys in one object.
class StrictBuilder : public nlohmann::json_sax<Json> {
public:
    explicit StrictBuilder(Json& root) : root_(root) {}

    bool null() override { return put(Json(nullptr)); }
    bool boolean(bool v) override { return put(Json(v)); }
    bool number_integer(number_integer_t v) override { return put(Json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(Json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(Json(v)); }
    bool string(string_t& v) override { return put(Json(std::move(v))); }
    bool binary(binary_t& v) override { return put(Json::binary(v)); }

    bool start_object(std::size_t) override {
        if (!enter()) return false;
        if (!put(Json::object())) return false;
        keys_.emplace_back();
        return true;
    }
    bool key(string_t& k) override {
        if (!keys_.back().insert(k).second) {
            error_ = "duplicate key \"" + k + "\"";
            return false;
        }
        pending_key_ = k;
        return true;
    }
    bool end_object() override {
        keys_.pop_back();
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        if (!enter()) return false;
        if (!put(Json::array())) return false;
        keys_.emplace_back();
        return true;
    }
    bool end_array() override {
        keys_.pop_back();
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error_ = ex.what();
        return false;
    }

    const std::string& error() const { return error_; }

private:
    // Counts one more level of nesting; refusing here keeps deep input from ever becoming a value.
    bool enter() {
        if (keys_.size() < max_depth) return true;
        error_ = fmt::format("JSON nested deeper than {} levels", max_depth);
        return false;
    }

    // Places a value in the current container; containers become the new current one.
    bool put(Json value) {
        Json* slot = nullptr;
        if (stack_.empty()) {
            root_ = std::move(value);
            slot = &root_;
        } else if (stack_.back()->is_array()) {
            stack_.back()->push_back(std::move(value));
            slot = &stack_.back()->back();
        } else {
            slot = &(*stack_.back())[pending_key_];
            *slot = std::move(value);
        }
        if (slot->is_object() || slot->is_array()) stack_.push_back(slot);
        return true;
    }

    Json& root_;
    std::vector<Json*> stack_;
    std::vector<std::set<std::string>> keys_;
    std::string pending_key_;
    std::string error_;
};

}  // namespace

Result<Json> parse_strict(std::string_view text) {
    Json root;
    StrictBuilder builder(root);
    bool ok = Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true);
    if (!ok) return fail(builder.error().empty() ? std::string("invalid JSON") : builder.error());
    return root;
}

std::optional<Number> number_of(const Json& value) {
    if (value.is_number_unsigned()) return Number(value.get<std::uint64_t>());
    if (value.is_number_integer()) return Number(value.get<std::int64_t>());
    if (value.is_number_float()) return Number(value.get<double>());
    return std::nullopt;
}

namespace {

Error field_error(std::string_view key, std::string_view what) {
    return Error(fmt::format("field \"{}\": {}", key, what));
}

}  // namespace

Fields::Fields(const Json& value, NullField nulls) : object_(value.is_object() ? &value : nullptr), nulls_(nulls) {}

Result<Fields> Fields::of(const Json& value, NullField nulls) {
    if (!value.is_object()) return fail("expected a JSON object");
    return Fields(value, nulls);
}

const Json* Fields::find(std::string_view key) const {
    if (object_ == nullptr) return nullptr;
    auto it = object_->find(key);
    return it == object_->end() ? nullptr : &*it;
}

const Json* Fields::present(std::string_view key) const {
    const Json* value = find(key);
    if (value != nullptr && value->is_null() && nulls_ == NullField::absent) return nullptr;
    return value;
}

template <class T, class Read>
Result<std::optional<T>> Fields::optional(std::string_view key, std::string_view expected, Read read) const {
    const Json* value = present(key);
    if (value == nullptr) return std::optional<T>{};
    std::optional<T> read_value = read(*value);
    if (!read_value) return fail(field_error(key, fmt::format("expected {}", expected)));
    return read_value;
}

template <class T>
Result<T> Fields::required(std::string_view key, Result<std::optional<T>> field) const {
    if (!field) return fail(std::move(field.error()));
    if (!*field) return fail(field_error(key, "missing"));
    return std::move(**field);
}

Result<std::optional<std::string>> Fields::optional_string(std::string_view key) const {
    return optional<std::string>(key, "a string", [](const Json& v) -> std::optional<std::string> {
        if (!v.is_string()) return std::nullopt;
        return v.get_ref<const std::string&>();
    });
}

Result<std::string> Fields::required_string(std::string_view key) const {
    return required(key, optional_string(key));
}

Result<std::optional<bool>> Fields::optional_bool(std::string_view key) const {
    return optional<bool>(key, "a boolean", [](const Json& v) -> std::optional<bool> {
        if (!v.is_boolean()) return std::nullopt;
        return v.get<bool>();
    });
}

Result<bool> Fields::required_bool(std::string_view key) const {
    return required(key, optional_bool(key));
}

Result<std::optional<Number>> Fields::optional_number(std::string_view key) const {
    return optional<Number>(key, "a number", number_of);
}

Result<Number> Fields::required_number(std::string_view key) const {
    return required(key, optional_number(key));
}

Result<std::optional<std::uint64_t>> Fields::optional_unsigned(std::string_view key) const {
    return optional<std::uint64_t>(key, "a whole number >= 0", [](const Json& v) -> std::optional<std::uint64_t> {
        if (v.is_number_unsigned()) return v.get<std::uint64_t>();
        if (v.is_number_integer() && v.get<std::int64_t>() >= 0)
            return static_cast<std::uint64_t>(v.get<std::int64_t>());
        return std::nullopt;
    });
}

Result<std::optional<std::int64_t>> Fields::optional_integer(std::string_view key) const {
    return optional<std::int64_t>(key, "an integer", [](const Json& v) -> std::optional<std::int64_t> {
        if (v.is_number_unsigned()) {
            auto u = v.get<std::uint64_t>();
            if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
            return static_cast<std::int64_t>(u);
        }
        if (v.is_number_integer()) return v.get<std::int64_t>();
        return std::nullopt;
    });
}

namespace {

template <bool (Json::*is_kind)() const noexcept>
std::optional<const Json*> container_if(const Json& v) {
    if (!(v.*is_kind)()) return std::nullopt;
    return &v;
}

}  // namespace

Result<const Json*> Fields::optional_object(std::string_view key) const {
    auto field = optional<const Json*>(key, "an object", container_if<&Json::is_object>);
    if (!field) return fail(std::move(field.error()));
    return field->value_or(nullptr);
}

Result<const Json*> Fields::required_object(std::string_view key) const {
    return required(key, optional<const Json*>(key, "an object", container_if<&Json::is_object>));
}

Result<const Json*> Fields::optional_array(std::string_view key) const {
    auto field = optional<const Json*>(key, "an array", container_if<&Json::is_array>);
    if (!field) return fail(std::move(field.error()));
    return field->value_or(nullptr);
}

Result<const Json*> Fields::required_array(std::string_view key) const {
    return required(key, optional<const Json*>(key, "an array", container_if<&Json::is_array>));
}

const std::string* Fields::string_if(std::string_view key) const {
    const Json* value = find(key);
    return value != nullptr && value->is_string() ? value->get_ptr<const std::string*>() : nullptr;
}

std::optional<bool> Fields::bool_if(std::string_view key) const {
    const Json* value = find(key);
    if (value == nullptr || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

namespace {

// The shorthands refuse a non-object and read null as a wrong type.
template <class Read>
auto read_stored(const Json& object, Read read) -> decltype(read(std::declval<const Fields&>())) {
    auto fields = Fields::of(object, NullField::wrong_type);
    if (!fields) return fail(std::move(fields.error()));
    return read(*fields);
}

}  // namespace

Result<std::string> required_string(const Json& object, std::string_view key) {
    return read_stored(object, [&](const Fields& f) { return f.required_string(key); });
}

Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key) {
    return read_stored(object, [&](const Fields& f) { return f.optional_string(key); });
}

Result<bool> required_bool(const Json& object, std::string_view key) {
    return read_stored(object, [&](const Fields& f) { return f.required_bool(key); });
}

Result<std::optional<bool>> optional_bool(const Json& object, std::string_view key) {
    return read_stored(object, [&](const Fields& f) { return f.optional_bool(key); });
}

Result<std::optional<std::int64_t>> optional_int(const Json& object, std::string_view key) {
    return read_stored(object, [&](const Fields& f) { return f.optional_integer(key); });
}

std::string dump_compact(const OrderedJson& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}
std::string dump_compact(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace velto::json
