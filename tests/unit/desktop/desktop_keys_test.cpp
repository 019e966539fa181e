// The one key table: names the Hub sends, the keysyms they stand for, and the modifiers.

#include <gtest/gtest.h>

#include "desktop/action.hpp"
#include "desktop/keys.hpp"

namespace velto::desktop::keys {
namespace {

TEST(Keys, AcceptedNamesMapToTheirKeysyms) {
    const struct {
        const char* name;
        std::optional<Keysym> keysym;
        bool accepted;
    } cases[] = {
        {"a", 0x61, true},
        {"0", 0x30, true},
        {"/", 0x2f, true},
        {"enter", enter, true},
        {"return", enter, true},
        {"esc", escape, true},
        {"f12", 0xffc9, true},
        {"pagedown", page_down, true},
        {"delete", del, true},
        {"A", 0x41, false},
        {"é", 0xe9, false},
        {"中", 0x01004e2d, false},
        {"f13", std::nullopt, false},
        {"notakey", std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(for_key_name(c.name), c.keysym) << c.name;
        EXPECT_EQ(is_supported_key(c.name), c.accepted) << c.name;
        EXPECT_EQ(desktop::is_supported_key(c.name), c.accepted) << c.name;
    }
}

TEST(Keys, ModifierAliasesShareOneCanonicalNameAndKey) {
    const struct {
        const char* name;
        std::optional<Modifier> modifier;
    } cases[] = {{"alt", Modifier::Alt},  {"option", Modifier::Alt},   {"control", Modifier::Ctrl},
                 {"win", Modifier::Meta}, {"command", Modifier::Meta}, {"shift", Modifier::Shift},
                 {"hyper", std::nullopt}, {"Ctrl", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(modifier_for(c.name), c.modifier) << c.name;
    EXPECT_EQ(canonical_modifier("super"), "meta");
    EXPECT_EQ(keysym_of(Modifier::Ctrl), control_l);
    EXPECT_EQ(keysym_of(Modifier::Meta), super_l);
}

TEST(Keys, TypedCharactersUseLatin1OrTheUnicodeRange) {
    EXPECT_EQ(for_char(U'\n'), enter);
    EXPECT_EQ(for_char(U'\t'), tab);
    EXPECT_EQ(for_char(U'~'), 0x7eu);
    EXPECT_EQ(for_char(U'ÿ'), 0xffu);
    EXPECT_EQ(for_char(U'€'), 0x010020acu);
}

}  // namespace
}  // namespace velto::desktop::keys
