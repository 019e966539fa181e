#include "platform/linux/x11/keymap_change.hpp"

#include <algorithm>
#include <vector>

// Xlib last: its macros must not reach the headers above.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velto::platform::x11 {

namespace {

// One core request per run of neighbouring keycodes: for a server without XKB.
void change_by_runs(Display* display, std::span<const KeyChange> changes) {
    std::vector<KeyChange> sorted(changes.begin(), changes.end());
    std::ranges::sort(sorted, {}, &KeyChange::code);
    for (std::size_t i = 0; i < sorted.size();) {
        std::vector<KeySym> syms;
        std::size_t j = i;
        while (j < sorted.size() && sorted[j].code == sorted[i].code + (j - i)) {
            syms.insert(syms.end(), sorted[j].syms.begin(), sorted[j].syms.end());
            ++j;
        }
        XChangeKeyboardMapping(display, sorted[i].code, 2, syms.data(), static_cast<int>(j - i));
        i = j;
    }
}

// The key type the core protocol would give the two keysyms: none, one level, a letter's two cases,
// or two levels.
int type_for(const std::array<unsigned long, 2>& syms) {
    KeySym lower = 0, upper = 0;
    XConvertCase(syms[0], &lower, &upper);
    if (syms[0] != syms[1] && lower == syms[0] && upper == syms[1]) return XkbAlphabeticIndex;
    return XkbTwoLevelIndex;
}

}  // namespace

void change_keys(Display* display, std::span<const KeyChange> changes) {
    if (changes.empty()) return;
    if (changes.size() == 1) return change_by_runs(display, changes);
    // Nobody changes the keymap between our reading it and sending it back with ours in it.
    XGrabServer(display);
    XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
    if (xkb == nullptr || xkb->map == nullptr || xkb->map->num_types <= XkbAlphabeticIndex) {
        if (xkb != nullptr) XkbFreeKeyboard(xkb, 0, True);
        XUngrabServer(display);
        return change_by_runs(display, changes);
    }
    XkbMapChangesRec changed{};
    for (const auto& change : changes) {
        if (change.syms[0] == NoSymbol && change.syms[1] == NoSymbol) {
            int none[XkbNumKbdGroups] = {XkbOneLevelIndex};
            XkbChangeTypesOfKey(xkb, change.code, 0, XkbGroup1Mask, none, &changed);
            continue;
        }
        int types[XkbNumKbdGroups] = {type_for(change.syms)};
        XkbChangeTypesOfKey(xkb, change.code, 1, XkbGroup1Mask, types, &changed);
        KeySym* syms = XkbResizeKeySyms(xkb, change.code, 2);
        if (syms == nullptr) continue;
        syms[0] = change.syms[0];
        syms[1] = change.syms[1];
    }
    const auto [low, high] = std::ranges::minmax(changes, {}, &KeyChange::code);
    changed.changed = XkbKeySymsMask | XkbKeyTypesMask;
    changed.first_key_sym = low.code;
    changed.num_key_syms = static_cast<unsigned char>(high.code - low.code + 1);
    // Types themselves are unchanged: only which keys use them.
    changed.changed &= ~XkbKeyTypesMask;
    XkbChangeMap(display, xkb, &changed);
    XkbFreeKeyboard(xkb, 0, True);
    XUngrabServer(display);
}

}  // namespace velto::platform::x11
