#pragma once
// One validated desktop action, read from an operation's kind and JSON payload. Reading is pure:
// every check that can fail runs here, before anything touches the desktop.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace velto::desktop {

using json::Json;

enum class MouseButton { Left, Right, Middle };

struct CheckConnection {
    bool operator==(const CheckConnection&) const = default;
};
struct OpenUrl {
    std::string url;  // trimmed, letter case kept
    bool operator==(const OpenUrl&) const = default;
};
struct Screenshot {
    std::optional<std::uint32_t> screen;  // 0-based index in the display list, 0..16
    bool operator==(const Screenshot&) const = default;
};
struct MouseMove {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const MouseMove&) const = default;
};
struct MouseClick {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t clicks = 1;  // 1 or 2
    MouseButton button = MouseButton::Left;
    bool operator==(const MouseClick&) const = default;
};
// Wheel notches turned where the pointer is put: positive `down` scrolls down, positive `right` right.
struct MouseScroll {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t down = 0;   // -100..100
    std::int32_t right = 0;  // -100..100; never both zero
    bool operator==(const MouseScroll&) const = default;
};
struct TypeText {
    std::string text;  // exactly as given
    bool operator==(const TypeText&) const = default;
};
// The key_press kind (named apart from X11's KeyPress macro, which would rewrite it).
struct KeyStroke {
    std::string key;                     // canonical key name
    std::vector<std::string> modifiers;  // canonical names "alt", "ctrl", "meta", "shift"; no duplicates
    bool operator==(const KeyStroke&) const = default;
};
struct OpenApp {
    std::string query;  // the checked application name
    bool operator==(const OpenApp&) const = default;
};
struct Wait {
    std::uint64_t duration_ms = 1000;  // 0..3000
    bool operator==(const Wait&) const = default;
};

using Action = std::variant<CheckConnection, OpenUrl, Screenshot, MouseMove, MouseClick, MouseScroll, TypeText,
                            KeyStroke, OpenApp, Wait>;

#ifndef KeyPress
// The kind's own name, for code that does not see X11's KeyPress macro.
using KeyPress = KeyStroke;
#endif

// The kind keyword and the optional payload of an operation; the first failing check's sentence otherwise.
Sentence<Action> parse_action(std::string_view kind, const std::optional<Json>& payload);

Sentence<std::pair<std::int32_t, std::int32_t>> parse_xy(const std::optional<Json>& payload);
// A coordinate field of an object payload.
Sentence<std::int32_t> int_field(const Json& object, std::string_view name);
// The click count of an object payload.
Sentence<std::uint32_t> parse_clicks(const Json& object);

// The wait duration from an optional "seconds" field: truncated toward zero, capped at 3 s.
std::uint64_t wait_duration_ms(const std::optional<Json>& payload);
// The application name field of an open_app payload ("name" wins over "app"; non-text is empty).
std::string app_name_field(const std::optional<Json>& payload);

// Whether a key name (already trimmed and lower-cased) is one of the accepted key names.
bool is_supported_key(std::string_view name);
// The canonical modifier name for an accepted name (already trimmed and lower-cased), if any.
std::optional<std::string_view> canonical_modifier(std::string_view name);

}  // namespace velto::desktop
