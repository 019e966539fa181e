#pragma once
// How a text is typed on a desktop whose virtual keyboard can only press the keys of its layout:
// characters the layout has go as keys, every other stretch goes through the clipboard.

#include <functional>
#include <string>
#include <vector>

namespace velto::platform::gnome {

struct TextRun {
    bool paste = false;  // true: through the clipboard; false: one key per character
    std::u32string text;
    bool operator==(const TextRun&) const = default;
};

// Splits the text, in order, into alternating runs; nothing is dropped or reordered.
std::vector<TextRun> split_runs(std::u32string_view text, const std::function<bool(char32_t)>& typeable);

}  // namespace velto::platform::gnome
