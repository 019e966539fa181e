#include "platform/linux/gnome/text_runs.hpp"

namespace velto::platform::gnome {

std::vector<TextRun> split_runs(std::u32string_view text, const std::function<bool(char32_t)>& typeable,
                                std::size_t min_typed_gap, bool paste_to_line_end) {
    std::vector<TextRun> runs;
    for (char32_t c : text) {
        const bool breaks_line = c == U'\n' || c == U'\t' || c == U'\r';
        const bool follows_paste = paste_to_line_end && !runs.empty() && runs.back().paste;
        const bool paste = !typeable(c) || (follows_paste && !breaks_line);
        if (runs.empty() || runs.back().paste != paste) runs.push_back(TextRun{paste, {}});
        runs.back().text.push_back(c);
    }
    // Short typed stretches between pastes join them, and the neighbours join each other.
    std::vector<TextRun> merged;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const bool short_gap = !runs[i].paste && runs[i].text.size() < min_typed_gap && i > 0 && i + 1 < runs.size();
        if ((short_gap || runs[i].paste) && !merged.empty() && merged.back().paste) {
            merged.back().text += runs[i].text;
            continue;
        }
        merged.push_back(std::move(runs[i]));
    }
    return merged;
}

}  // namespace velto::platform::gnome
