#include "platform/linux/gnome/layout_keys.hpp"

#include <xkbcommon/xkbcommon.h>

#include <string>
#include <unordered_map>

namespace velto::platform::gnome {

namespace {

// The levels the compositor reaches: plain, Shift, and AltGr (ISO_Level3_Shift) when the layout has it.
constexpr xkb_level_index_t shift_level = 1;
constexpr xkb_level_index_t altgr_level = 2;

}  // namespace

struct LayoutKeys::State {
    // Each keysym's level at its first place in the layout, as the compositor finds it.
    std::unordered_map<xkb_keysym_t, xkb_level_index_t> first_level;
    bool has_altgr = false;
};

std::optional<LayoutKeys> LayoutKeys::from_keymap_text(std::string_view keymap, unsigned layout) {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(xkb_context_new(XKB_CONTEXT_NO_FLAGS),
                                                                       xkb_context_unref);
    if (!context) return std::nullopt;
    const std::string text(keymap);
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> map(
        xkb_keymap_new_from_string(context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS),
        xkb_keymap_unref);
    if (!map) return std::nullopt;
    if (layout >= xkb_keymap_num_layouts(map.get())) layout = 0;

    auto state = std::make_unique<State>();
    const xkb_keycode_t min = xkb_keymap_min_keycode(map.get());
    const xkb_keycode_t max = xkb_keymap_max_keycode(map.get());
    // The compositor stops before the highest keycode.
    for (xkb_keycode_t keycode = min; keycode < max; ++keycode) {
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(map.get(), keycode, layout);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            const xkb_keysym_t* syms = nullptr;
            const int count = xkb_keymap_key_get_syms_by_level(map.get(), keycode, layout, level, &syms);
            for (int i = 0; i < count; ++i) state->first_level.try_emplace(syms[i], level);
        }
    }
    if (auto altgr = state->first_level.find(XKB_KEY_ISO_Level3_Shift); altgr != state->first_level.end())
        state->has_altgr = altgr->second == 0;
    return LayoutKeys(std::move(state));
}

LayoutKeys::LayoutKeys(std::unique_ptr<State> state) : state_(std::move(state)) {}
LayoutKeys::LayoutKeys(LayoutKeys&&) noexcept = default;
LayoutKeys& LayoutKeys::operator=(LayoutKeys&&) noexcept = default;
LayoutKeys::~LayoutKeys() = default;

bool LayoutKeys::typeable(desktop::keys::Keysym keysym) const {
    auto found = state_->first_level.find(keysym);
    if (found == state_->first_level.end()) return false;
    if (found->second <= shift_level) return true;
    return found->second == altgr_level && state_->has_altgr;
}

}  // namespace velto::platform::gnome

namespace velto::platform::gnome {

std::optional<desktop::keys::Keysym> LayoutKeys::key_for(char32_t c) const {
    const desktop::keys::Keysym unicode = desktop::keys::for_char(c);
    if (typeable(unicode)) return unicode;
    const xkb_keysym_t legacy = xkb_utf32_to_keysym(static_cast<std::uint32_t>(c));
    if (legacy != XKB_KEY_NoSymbol && legacy != unicode && typeable(legacy)) return legacy;
    return std::nullopt;
}

}  // namespace velto::platform::gnome
