#include "launch/qmt.hpp"

#include <string>

#include "base/text.hpp"

namespace velto::qmt {

namespace {

bool contains(std::string_view haystack, std::string_view needle) {
    return haystack.find(needle) != haystack.npos;
}

}  // namespace

bool looks_like_qmt_title(std::string_view title) {
    std::string_view trimmed = text::trim(title);
    if (trimmed.empty()) return false;
    std::string lower = text::ascii_lower(trimmed);
    // The Python bridge and shells running it often carry "qmt" in their titles too.
    if (contains(lower, "xtquant") || contains(lower, "python") || contains(lower, "powershell")) return false;
    if (contains(lower, "qmt")) return true;
    return contains(trimmed, "迅投");
}

bool looks_like_qmt_process(std::string_view name) {
    std::string_view trimmed = text::trim(name);
    if (trimmed.empty()) return false;
    std::string lower = text::ascii_lower(trimmed);
    if (auto slash = lower.find_last_of("/\\"); slash != std::string::npos) lower.erase(0, slash + 1);
    while (lower.ends_with(".exe")) lower.resize(lower.size() - 4);
    if (contains(lower, "xtquant") || contains(lower, "python")) return false;
    return contains(lower, "miniqmt") || contains(lower, "xtminiqmt") || contains(lower, "xtitclient") ||
           lower == "qmt" || contains(lower, "迅投");
}

}  // namespace velto::qmt
