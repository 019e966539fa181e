#include "desktop/keys.hpp"

#include <algorithm>
#include <array>

#include "base/text.hpp"

namespace velto::desktop::keys {

namespace {

// The one-character names the Hub may send; any other character is typed, not pressed.
constexpr std::string_view single_chars = "abcdefghijklmnopqrstuvwxyz0123456789,-./;=";

struct NamedKey {
    std::string_view name;
    Keysym keysym;
};
constexpr std::array<NamedKey, 28> named_keys = {{
    {"up", up},        {"down", down},      {"left", left},           {"right", right},   {"f1", f1},
    {"f2", f1 + 1},    {"f3", f1 + 2},      {"f4", f1 + 3},           {"f5", f1 + 4},     {"f6", f1 + 5},
    {"f7", f1 + 6},    {"f8", f1 + 7},      {"f9", f1 + 8},           {"f10", f1 + 9},    {"f11", f1 + 10},
    {"f12", f1 + 11},  {"tab", tab},        {"esc", escape},          {"escape", escape}, {"enter", enter},
    {"return", enter}, {"space", space},    {"backspace", backspace}, {"delete", del},    {"home", home},
    {"end", end},      {"pageup", page_up}, {"pagedown", page_down},
}};

struct ModifierName {
    std::string_view name;
    Modifier modifier;
};
constexpr std::array<ModifierName, 10> modifier_names = {{{"alt", Modifier::Alt},
                                                          {"option", Modifier::Alt},
                                                          {"ctrl", Modifier::Ctrl},
                                                          {"control", Modifier::Ctrl},
                                                          {"meta", Modifier::Meta},
                                                          {"cmd", Modifier::Meta},
                                                          {"command", Modifier::Meta},
                                                          {"win", Modifier::Meta},
                                                          {"super", Modifier::Meta},
                                                          {"shift", Modifier::Shift}}};

const NamedKey* find_named(std::string_view name) {
    auto it = std::find_if(named_keys.begin(), named_keys.end(), [&](const NamedKey& k) { return k.name == name; });
    return it == named_keys.end() ? nullptr : &*it;
}

}  // namespace

Keysym for_char(char32_t c) {
    if (c == U'\n') return enter;
    if (c == U'\t') return tab;
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xFF)) return static_cast<Keysym>(c);
    return 0x01000000u | static_cast<Keysym>(c);
}

bool is_supported_key(std::string_view name) {
    if (name.size() == 1) return single_chars.find(name[0]) != std::string_view::npos;
    return find_named(name) != nullptr;
}

std::optional<Keysym> for_key_name(std::string_view name) {
    // One character, however many bytes it takes, is the key that types it.
    if (auto chars = text::decode(name); chars.size() == 1 && text::is_valid_utf8(name)) return for_char(chars[0]);
    if (const NamedKey* key = find_named(name)) return key->keysym;
    return std::nullopt;
}

std::optional<Modifier> modifier_for(std::string_view name) {
    for (const auto& entry : modifier_names)
        if (entry.name == name) return entry.modifier;
    return std::nullopt;
}

std::string_view canonical_name(Modifier modifier) {
    switch (modifier) {
        case Modifier::Alt:
            return "alt";
        case Modifier::Ctrl:
            return "ctrl";
        case Modifier::Meta:
            return "meta";
        case Modifier::Shift:
            break;
    }
    return "shift";
}

Keysym keysym_of(Modifier modifier) {
    switch (modifier) {
        case Modifier::Alt:
            return alt_l;
        case Modifier::Ctrl:
            return control_l;
        case Modifier::Meta:
            return super_l;
        case Modifier::Shift:
            break;
    }
    return shift_l;
}

}  // namespace velto::desktop::keys
