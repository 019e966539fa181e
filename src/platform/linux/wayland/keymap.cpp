#include "platform/linux/wayland/keymap.hpp"

#include <fmt/format.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <memory>

namespace velto::platform::wayland {

namespace keys = desktop::keys;

namespace {

constexpr std::size_t slot_count = KeymapPlan::last_keycode - KeymapPlan::first_keycode + 1;

std::vector<Keysym> base_keysyms() {
    std::vector<Keysym> out{keys::shift_l, keys::control_l, keys::alt_l, keys::super_l, keys::enter,    keys::tab,
                            keys::escape,  keys::backspace, keys::del,   keys::home,    keys::end,      keys::left,
                            keys::up,      keys::right,     keys::down,  keys::page_up, keys::page_down};
    for (Keysym f = keys::f1; f < keys::f1 + 12; ++f) out.push_back(f);
    for (Keysym c = 0x20; c <= 0x7e; ++c) out.push_back(c);
    return out;
}

std::string keysym_name(Keysym keysym) {
    char name[64] = {};
    if (xkb_keysym_get_name(keysym, name, sizeof name) <= 0) return fmt::format("0x{:x}", keysym);
    return name;
}

using XkbContext = std::unique_ptr<xkb_context, decltype(&xkb_context_unref)>;
using XkbKeymap = std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)>;

}  // namespace

KeymapPlan::KeymapPlan() : slots_(slot_count) {
    std::size_t i = 0;
    for (Keysym k : base_keysyms()) slots_[i++] = Slot{k, false};
}

std::optional<std::uint32_t> KeymapPlan::keycode_of(Keysym keysym) const {
    for (std::size_t i = 0; i < slots_.size(); ++i)
        if (slots_[i] && slots_[i]->keysym == keysym) return static_cast<std::uint32_t>(i) + first_keycode;
    return std::nullopt;
}

std::size_t KeymapPlan::spare() const {
    return static_cast<std::size_t>(std::count(slots_.begin(), slots_.end(), std::nullopt));
}

std::size_t KeymapPlan::lent() const {
    return static_cast<std::size_t>(
        std::count_if(slots_.begin(), slots_.end(), [](const auto& s) { return s && s->lent; }));
}

bool KeymapPlan::lend(Keysym keysym) {
    if (keycode_of(keysym)) return true;
    auto free = std::find(slots_.begin(), slots_.end(), std::nullopt);
    if (free == slots_.end()) return false;
    *free = Slot{keysym, true};
    return true;
}

void KeymapPlan::take_back(std::span<const Keysym> keep) {
    for (auto& slot : slots_)
        if (slot && slot->lent && std::find(keep.begin(), keep.end(), slot->keysym) == keep.end()) slot.reset();
}

std::string KeymapPlan::text() const {
    std::string codes, symbols, modmap;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i]) continue;
        auto code = static_cast<std::uint32_t>(i) + first_keycode;
        codes += fmt::format("    <K{}> = {};\n", code, code);
        symbols +=
            fmt::format("    key <K{}> {{ type = \"ONE_LEVEL\", [ {} ] }};\n", code, keysym_name(slots_[i]->keysym));
        const char* modifier = nullptr;
        switch (slots_[i]->keysym) {
            case keys::shift_l:
                modifier = "Shift";
                break;
            case keys::control_l:
                modifier = "Control";
                break;
            case keys::alt_l:
                modifier = "Mod1";
                break;
            case keys::super_l:
                modifier = "Mod4";
                break;
            default:
                break;
        }
        if (modifier != nullptr) modmap += fmt::format("    modifier_map {} {{ <K{}> }};\n", modifier, code);
    }
    return fmt::format(
        "xkb_keymap {{\n"
        "xkb_keycodes \"velto\" {{\n"
        "    minimum = 8;\n"
        "    maximum = 255;\n"
        "{}"
        "}};\n"
        "xkb_types \"velto\" {{\n"
        "    virtual_modifiers Alt,Super;\n"
        "    type \"ONE_LEVEL\" {{ modifiers = none; level_name[Level1] = \"Any\"; }};\n"
        "    type \"TWO_LEVEL\" {{ modifiers = Shift; map[Shift] = Level2; level_name[Level1] = \"Base\"; "
        "level_name[Level2] = \"Shift\"; }};\n"
        "    type \"ALPHABETIC\" {{ modifiers = Shift+Lock; map[Shift] = Level2; map[Lock] = Level2; "
        "level_name[Level1] = \"Base\"; level_name[Level2] = \"Caps\"; }};\n"
        "    type \"KEYPAD\" {{ modifiers = Shift; map[Shift] = Level2; level_name[Level1] = \"Base\"; "
        "level_name[Level2] = \"Number\"; }};\n"
        "}};\n"
        "xkb_compatibility \"velto\" {{\n"
        "    virtual_modifiers Alt,Super;\n"
        "    interpret Shift_L {{ action = SetMods(modifiers = Shift); }};\n"
        "    interpret Control_L {{ action = SetMods(modifiers = Control); }};\n"
        "    interpret Alt_L {{ virtualModifier = Alt; action = SetMods(modifiers = modMapMods); }};\n"
        "    interpret Super_L {{ virtualModifier = Super; action = SetMods(modifiers = modMapMods); }};\n"
        "}};\n"
        "xkb_symbols \"velto\" {{\n"
        "{}{}"
        "}};\n"
        "}};\n",
        codes, symbols, modmap);
}

bool KeymapPlan::carried_by(std::string_view announced) const {
    XkbContext context(xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), xkb_context_unref);
    if (!context) return false;
    XkbKeymap keymap(xkb_keymap_new_from_buffer(context.get(), announced.data(), announced.size(),
                                                XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS),
                     xkb_keymap_unref);
    if (!keymap) return false;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (!slots_[i]) continue;
        const xkb_keysym_t* syms = nullptr;
        auto code = static_cast<xkb_keycode_t>(i + first_keycode);
        if (xkb_keymap_key_get_syms_by_level(keymap.get(), code, 0, 0, &syms) != 1 || syms[0] != slots_[i]->keysym)
            return false;
    }
    return true;
}

}  // namespace velto::platform::wayland
