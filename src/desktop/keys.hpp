#pragma once
// The one key table: every key name the Hub may send, and the key it stands for. Keys are XKB
// keysyms, which X11, virtual-keyboard protocols and remote-desktop portals all accept as they are.

#include <cstdint>
#include <optional>
#include <string_view>

namespace velto::desktop::keys {

using Keysym = std::uint32_t;

// The keysyms the table and the typing path name.
inline constexpr Keysym tab = 0xff09;
inline constexpr Keysym enter = 0xff0d;
inline constexpr Keysym escape = 0xff1b;
inline constexpr Keysym space = 0x0020;
inline constexpr Keysym backspace = 0xff08;
inline constexpr Keysym del = 0xffff;
inline constexpr Keysym home = 0xff50;
inline constexpr Keysym left = 0xff51;
inline constexpr Keysym up = 0xff52;
inline constexpr Keysym right = 0xff53;
inline constexpr Keysym down = 0xff54;
inline constexpr Keysym page_up = 0xff55;
inline constexpr Keysym page_down = 0xff56;
inline constexpr Keysym end = 0xff57;
inline constexpr Keysym f1 = 0xffbe;  // F2..F12 follow in order
inline constexpr Keysym shift_l = 0xffe1;
inline constexpr Keysym control_l = 0xffe3;
inline constexpr Keysym alt_l = 0xffe9;
inline constexpr Keysym super_l = 0xffeb;

enum class Modifier { Alt, Ctrl, Meta, Shift };

// The keysym that types one character: Latin-1 is its own keysym, the rest use the Unicode range.
Keysym for_char(char32_t c);

// Whether a key name (already trimmed and lower-cased) is one the Hub may send.
bool is_supported_key(std::string_view name);
// The key of an accepted name: a one-character name is the key that types it, else a named key.
std::optional<Keysym> for_key_name(std::string_view name);

// The modifier an accepted name (already trimmed and lower-cased) stands for: "ctrl", "control", "cmd"...
std::optional<Modifier> modifier_for(std::string_view name);
// The canonical name of a modifier: "alt", "ctrl", "meta" or "shift".
std::string_view canonical_name(Modifier modifier);
// The left-hand key that holds the modifier.
Keysym keysym_of(Modifier modifier);

}  // namespace velto::desktop::keys
