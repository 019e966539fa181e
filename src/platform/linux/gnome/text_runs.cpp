#include "platform/linux/gnome/text_runs.hpp"

namespace velto::platform::gnome {

std::vector<TextRun> split_runs(std::u32string_view text, const std::function<bool(char32_t)>& typeable) {
    std::vector<TextRun> runs;
    for (char32_t c : text) {
        const bool paste = !typeable(c);
        if (runs.empty() || runs.back().paste != paste) runs.push_back(TextRun{paste, {}});
        runs.back().text.push_back(c);
    }
    return runs;
}

}  // namespace velto::platform::gnome
