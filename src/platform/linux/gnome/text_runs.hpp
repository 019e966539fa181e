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

// Splits the text, in order, into alternating runs; nothing is dropped or reordered. A typeable stretch
// shorter than `min_typed_gap` between two pasted ones is pasted with them: one paste costs more than
// many keys. With `paste_to_line_end`, what follows a pasted run up to the next line break or tab (which
// stay keys: they move the cursor or the focus rather than insert) is pasted with it too, since a key
// right after a paste must wait until the window has inserted the pasted text.
std::vector<TextRun> split_runs(std::u32string_view text, const std::function<bool(char32_t)>& typeable,
                                std::size_t min_typed_gap = 0, bool paste_to_line_end = false);

}  // namespace velto::platform::gnome
