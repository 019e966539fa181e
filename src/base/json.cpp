#include "base/json.hpp"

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
    bool string(string_t& v) override { return put(Json(v)); }
    bool binary(binary_t& v) override { return put(Json::binary(v)); }

    bool start_object(std::size_t) override {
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

namespace {

const Json* find(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

Error wrong_type(std::string_view key, std::string_view expected) {
    return Error("invalid type for \"" + std::string(key) + "\": expected " + std::string(expected));
}

}  // namespace

Result<std::string> required_string(const Json& object, std::string_view key) {
    auto field = optional_string(object, key);
    if (!field) return fail(field.error());
    if (!*field) return fail("missing field \"" + std::string(key) + "\"");
    return std::move(**field);
}

Result<std::optional<std::string>> optional_string(const Json& object, std::string_view key) {
    if (!object.is_object()) return fail("expected an object");
    const Json* v = find(object, key);
    if (v == nullptr) return std::optional<std::string>{};
    if (!v->is_string()) return fail(wrong_type(key, "a string"));
    return std::optional<std::string>(v->get<std::string>());
}

Result<bool> required_bool(const Json& object, std::string_view key) {
    auto field = optional_bool(object, key);
    if (!field) return fail(field.error());
    if (!*field) return fail("missing field \"" + std::string(key) + "\"");
    return **field;
}

Result<std::optional<bool>> optional_bool(const Json& object, std::string_view key) {
    if (!object.is_object()) return fail("expected an object");
    const Json* v = find(object, key);
    if (v == nullptr) return std::optional<bool>{};
    if (!v->is_boolean()) return fail(wrong_type(key, "a boolean"));
    return std::optional<bool>(v->get<bool>());
}

Result<std::optional<std::int64_t>> optional_int(const Json& object, std::string_view key) {
    if (!object.is_object()) return fail("expected an object");
    const Json* v = find(object, key);
    if (v == nullptr) return std::optional<std::int64_t>{};
    if (v->is_number_integer() && !v->is_number_unsigned()) return std::optional<std::int64_t>(v->get<std::int64_t>());
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
        return std::optional<std::int64_t>(static_cast<std::int64_t>(v->get<std::uint64_t>()));
    return fail(wrong_type(key, "an integer"));
}

std::string dump_compact(const OrderedJson& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}
std::string dump_compact(const Json& value) {
    return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

}  // namespace velto::json
