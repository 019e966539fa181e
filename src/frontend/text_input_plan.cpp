#include "frontend/text_input_plan.hpp"

namespace velto::frontend {

TextInputPlan plan_text_input(const TextInputFacts& facts) {
    if (facts.module != xim_module) return {};
    // The module chosen by the locale, with nothing behind it: GTK's own context does the same work.
    if (!facts.module_forced && !facts.xim_server) return {.use_gtk_module = true};
    // A real input method over XIM (or the person's explicit choice): it stays, and the view draws
    // so that what is typed through it shows.
    return {.composited_view = true};
}

std::optional<std::string_view> xim_server_name(std::string_view xmodifiers) {
    constexpr std::string_view key = "@im=";
    auto at = xmodifiers.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::string_view name = xmodifiers.substr(at + key.size());
    name = name.substr(0, name.find('@'));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (name.empty() || name == "none") return std::nullopt;
    return name;
}

}  // namespace velto::frontend
