#pragma once
// The bounds every validated desktop action keeps, checked on whatever a harness got accepted.

#include <algorithm>
#include <variant>

#include "desktop/action.hpp"
#include "fuzz_util.hpp"

namespace velto::fuzz {

inline void check_action(const desktop::Action& action) {
    if (const auto* shot = std::get_if<desktop::Screenshot>(&action))
        check(!shot->screen || *shot->screen <= 16, "screenshot index beyond 16");
    if (const auto* click = std::get_if<desktop::MouseClick>(&action))
        check(click->clicks == 1 || click->clicks == 2, "click count other than 1 or 2");
    if (const auto* scroll = std::get_if<desktop::MouseScroll>(&action)) {
        check(scroll->down >= -100 && scroll->down <= 100 && scroll->right >= -100 && scroll->right <= 100,
              "more than 100 wheel notches");
        check(scroll->down != 0 || scroll->right != 0, "a scroll of no notches");
    }
    if (const auto* wait = std::get_if<desktop::Wait>(&action))
        check(wait->duration_ms <= 3000, "wait longer than 3 s");
    if (const auto* key = std::get_if<desktop::KeyStroke>(&action)) {
        check(!key->key.empty(), "empty key name");
        for (std::size_t i = 0; i < key->modifiers.size(); ++i) {
            check(desktop::canonical_modifier(key->modifiers[i]) == key->modifiers[i], "modifier not canonical");
            check(std::count(key->modifiers.begin(), key->modifiers.end(), key->modifiers[i]) == 1,
                  "modifier given twice");
        }
    }
    if (const auto* app = std::get_if<desktop::OpenApp>(&action)) check(!app->query.empty(), "empty app query");
}

}  // namespace velto::fuzz
