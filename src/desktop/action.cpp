#include "desktop/action.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/text.hpp"
#include "desktop/keys.hpp"
#include "launch/app_launch.hpp"

namespace velto::desktop {

namespace {

constexpr std::string_view missing_payload = "缺少操作参数";
constexpr std::string_view payload_not_object = "操作参数格式无效";

constexpr std::int64_t coordinate_min = -10000;
constexpr std::int64_t coordinate_max = 100000;
constexpr std::uint32_t max_screen_index = 16;
constexpr std::uint64_t max_wait_seconds = 3;
constexpr std::size_t max_url_chars = 2048;
constexpr std::size_t max_text_chars = 4000;
// A page or two of a long document per action; more is better done in several steps the model can watch.
constexpr std::int64_t max_scroll_notches = 100;

// The field of an object, or null when the object lacks it.
const Json* field(const Json& object, std::string_view name) {
    return json::Fields(object).find(name);
}

bool absent_or_null(const Json* value) {
    return value == nullptr || value->is_null();
}

// A non-negative integer: the reader yields it as unsigned, a payload built in code may hold it signed.
std::optional<std::uint64_t> non_negative_integer(const Json& value) {
    auto number = json::number_of(value);
    if (!number) return std::nullopt;
    if (const auto* u = std::get_if<std::uint64_t>(&*number)) return *u;
    if (const auto* i = std::get_if<std::int64_t>(&*number); i && *i >= 0) return static_cast<std::uint64_t>(*i);
    return std::nullopt;
}

// Checks shared by the kinds that need an object payload.
Sentence<const Json*> object_payload(const std::optional<Json>& payload) {
    if (!payload) return refuse(std::string(missing_payload));
    if (!payload->is_object()) return refuse(std::string(payload_not_object));
    return &*payload;
}

Sentence<Action> parse_open_url(const std::optional<Json>& payload) {
    auto object = object_payload(payload);
    if (!object) return std::unexpected(object.error());
    const Json* url_value = field(**object, "url");
    if (url_value == nullptr || !url_value->is_string() || text::is_blank(url_value->get_ref<const std::string&>()))
        return refuse("请提供要打开的网页地址");
    std::string url = text::trimmed(url_value->get_ref<const std::string&>());
    if (text::char_count(url) > max_url_chars) return refuse("网页地址过长");
    for (char32_t c : text::decode(url))
        if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || text::is_white_space(c)) return refuse("网页地址含有非法字符");
    std::string lower = text::ascii_lower(url);
    if (!lower.starts_with("https://") && !lower.starts_with("http://"))
        return refuse("网页地址须以 http:// 或 https:// 开头");
    return OpenUrl{std::move(url)};
}

Sentence<Action> parse_type_text(const std::optional<Json>& payload) {
    auto object = object_payload(payload);
    if (!object) return std::unexpected(object.error());
    const Json* value = field(**object, "text");
    if (value == nullptr || !value->is_string()) return refuse("请提供要输入的文字");
    const auto& text_value = value->get_ref<const std::string&>();
    if (text::char_count(text_value) > max_text_chars) return refuse("要输入的文字过长");
    for (char32_t c : text::decode(text_value)) {
        bool allowed_control = c == U'\t' || c == U'\n';
        if (text::is_control(c) && !allowed_control) return refuse("要输入的文字含有非法字符");
    }
    return TypeText{text_value};
}

Sentence<Action> parse_screenshot(const std::optional<Json>& payload) {
    if (!payload) return Screenshot{};
    if (!payload->is_object()) return refuse(std::string(payload_not_object));
    const Json* screen = field(*payload, "screen");
    if (absent_or_null(screen)) return Screenshot{};
    auto index = non_negative_integer(*screen);
    if (!index) return refuse("屏幕序号无效");
    if (*index > max_screen_index) return refuse("屏幕序号超出范围");
    return Screenshot{static_cast<std::uint32_t>(*index)};
}

Sentence<MouseButton> parse_button(const Json& object) {
    const Json* value = field(object, "button");
    // Any non-text value reads as the empty name, which is the left button.
    std::string name = (value != nullptr && value->is_string())
                           ? text::ascii_lower(text::trim(value->get_ref<const std::string&>()))
                           : std::string();
    if (name.empty() || name == "l" || name == "left") return MouseButton::Left;
    if (name == "r" || name == "right") return MouseButton::Right;
    if (name == "m" || name == "middle") return MouseButton::Middle;
    return refuse("鼠标按键须为 left、right 或 middle");
}

Sentence<Action> parse_mouse_click(const std::optional<Json>& payload) {
    auto xy = parse_xy(payload);
    if (!xy) return std::unexpected(xy.error());
    auto button = parse_button(*payload);
    if (!button) return std::unexpected(button.error());
    auto clicks = parse_clicks(*payload);
    if (!clicks) return std::unexpected(clicks.error());
    return MouseClick{xy->first, xy->second, *clicks, *button};
}

// A notch count field: absent or null is none; an integer (3.0 included) within the bounds otherwise.
Sentence<std::int32_t> notch_field(const Json& object, std::string_view name) {
    const Json* value = field(object, name);
    if (absent_or_null(value)) return 0;
    double number = 0;
    if (value->is_number_unsigned()) {
        number = static_cast<double>(std::min<std::uint64_t>(value->get<std::uint64_t>(), max_scroll_notches + 1));
    } else if (value->is_number_integer()) {
        number = static_cast<double>(value->get<std::int64_t>());
    } else if (value->is_number_float()) {
        number = value->get<double>();
        if (std::trunc(number) != number && !std::isinf(number)) return refuse("滚动格数须为整数");
    } else {
        return refuse("滚动格数无效");
    }
    if (number < -max_scroll_notches || number > max_scroll_notches) return refuse("滚动格数超出范围");
    return static_cast<std::int32_t>(number);
}

Sentence<Action> parse_mouse_scroll(const std::optional<Json>& payload) {
    auto xy = parse_xy(payload);
    if (!xy) return std::unexpected(xy.error());
    auto down = notch_field(*payload, "dy");
    if (!down) return std::unexpected(down.error());
    auto right = notch_field(*payload, "dx");
    if (!right) return std::unexpected(right.error());
    if (*down == 0 && *right == 0) return refuse("请提供滚动的格数");
    return MouseScroll{xy->first, xy->second, *down, *right};
}

Sentence<Action> parse_key_press(const std::optional<Json>& payload) {
    auto object = object_payload(payload);
    if (!object) return std::unexpected(object.error());
    const Json* key_value = field(**object, "key");
    if (key_value == nullptr || !key_value->is_string() || text::is_blank(key_value->get_ref<const std::string&>()))
        return refuse("请提供要按的键");
    std::string key = text::ascii_lower(text::trim(key_value->get_ref<const std::string&>()));
    if (!is_supported_key(key)) return refuse("不支持该按键");

    std::vector<std::string> modifiers;
    const Json* list = field(**object, "modifiers");
    if (!absent_or_null(list)) {
        if (!list->is_array()) return refuse("组合键无效");
        for (const Json& element : *list) {
            if (!element.is_string()) return refuse("组合键无效");
            auto canonical = canonical_modifier(text::ascii_lower(text::trim(element.get_ref<const std::string&>())));
            if (!canonical) return refuse("组合键无效");
            if (std::find(modifiers.begin(), modifiers.end(), *canonical) == modifiers.end())
                modifiers.emplace_back(*canonical);
        }
    }
    return KeyStroke{std::move(key), std::move(modifiers)};
}

Sentence<Action> parse_open_app(const std::optional<Json>& payload) {
    auto query = app_launch::sanitize_query(app_name_field(payload));
    if (!query) return std::unexpected(query.error());
    return OpenApp{std::move(*query)};
}

}  // namespace

std::uint64_t wait_duration_ms(const std::optional<Json>& payload) {
    std::uint64_t seconds = 1;
    const Json* value = (payload && payload->is_object()) ? field(*payload, "seconds") : nullptr;
    if (auto whole = value != nullptr ? non_negative_integer(*value) : std::nullopt) {
        seconds = *whole;
    } else if (value != nullptr && value->is_number()) {
        // Negative integers and floats: truncate toward zero, saturate to the unsigned range.
        double v = std::trunc(value->get<double>());
        if (!(v > 0))
            seconds = 0;
        else if (v >= 18446744073709551616.0)
            seconds = std::numeric_limits<std::uint64_t>::max();
        else
            seconds = static_cast<std::uint64_t>(v);
    }
    return std::min(seconds, max_wait_seconds) * 1000;
}

std::string app_name_field(const std::optional<Json>& payload) {
    if (!payload || !payload->is_object()) return {};
    const Json* value = field(*payload, "name");
    if (value == nullptr) value = field(*payload, "app");
    if (value == nullptr || !value->is_string()) return {};
    return value->get<std::string>();
}

Sentence<std::int32_t> int_field(const Json& object, std::string_view name) {
    const Json* value = field(object, name);
    if (value == nullptr) return refuse(fmt::format("请提供坐标 {}", name));
    double number = 0;
    if (value->is_number_unsigned()) {
        auto v = value->get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return refuse(fmt::format("坐标 {} 无效", name));
        number = static_cast<double>(v);
    } else if (value->is_number_integer()) {
        number = static_cast<double>(value->get<std::int64_t>());
    } else if (value->is_number_float()) {
        number = value->get<double>();
        if (!std::isfinite(number) || std::trunc(number) != number)
            return refuse(fmt::format("坐标 {} 须为整数", name));
    } else {
        return refuse(fmt::format("坐标 {} 无效", name));
    }
    // Every value in range is exactly representable, so comparing in double space is exact.
    if (number < coordinate_min || number > coordinate_max) return refuse(fmt::format("坐标 {} 超出范围", name));
    return static_cast<std::int32_t>(number);
}

Sentence<std::pair<std::int32_t, std::int32_t>> parse_xy(const std::optional<Json>& payload) {
    auto object = object_payload(payload);
    if (!object) return std::unexpected(object.error());
    auto x = int_field(**object, "x");
    if (!x) return std::unexpected(x.error());
    auto y = int_field(**object, "y");
    if (!y) return std::unexpected(y.error());
    return std::pair{*x, *y};
}

Sentence<std::uint32_t> parse_clicks(const Json& object) {
    const Json* value = field(object, "clicks");
    if (absent_or_null(value)) return 1u;
    auto clicks = non_negative_integer(*value);
    if (!clicks) return refuse("点击次数无效");
    if (*clicks != 1 && *clicks != 2) return refuse("点击次数须为 1 或 2");
    return static_cast<std::uint32_t>(*clicks);
}

bool is_supported_key(std::string_view name) {
    return keys::is_supported_key(name);
}

std::optional<std::string_view> canonical_modifier(std::string_view name) {
    auto modifier = keys::modifier_for(name);
    if (!modifier) return std::nullopt;
    return keys::canonical_name(*modifier);
}

Sentence<Action> parse_action(std::string_view kind, const std::optional<Json>& payload) {
    std::string_view k = text::trim(kind);
    if (k.empty() || k == "check_connection") return CheckConnection{};
    if (k == "wait") return Wait{wait_duration_ms(payload)};
    if (k == "open_url") return parse_open_url(payload);
    if (k == "type_text") return parse_type_text(payload);
    if (k == "key_press") return parse_key_press(payload);
    if (k == "screenshot") return parse_screenshot(payload);
    if (k == "mouse_move") {
        auto xy = parse_xy(payload);
        if (!xy) return std::unexpected(xy.error());
        return MouseMove{xy->first, xy->second};
    }
    if (k == "mouse_click") return parse_mouse_click(payload);
    if (k == "mouse_scroll") return parse_mouse_scroll(payload);
    if (k == "open_app") return parse_open_app(payload);
    return refuse(fmt::format("无法执行该操作（{}）", k));
}

}  // namespace velto::desktop
