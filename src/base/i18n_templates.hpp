#pragma once
// Sentences made with values ("无法连接到 X 显示 :5") travel to the reader as text, the same text that
// goes to the log and the Hub. Where they are shown, the catalogue's ids with placeholders are matched
// against them, and the reader gets the translated template filled with the values, each value itself
// looked up again (a made sentence may carry another one: "无法读取屏幕：{}").

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velto::i18n {

// One catalogue lookup: the translation of exactly this id, or nothing when it has none.
using ExactLookup = std::function<std::optional<std::string>(std::string_view)>;

// An id split at its placeholders: the literal text before, between and after them.
struct Template {
    std::string_view id;
    std::vector<std::string> literals;  // one more than there are placeholders
    std::size_t literal_bytes = 0;
};

struct Catalogue {
    // `ids`: the ids holding {} placeholders; they are split once, here, not at every lookup. Ids with
    // nothing but placeholders are left out (they would match anything).
    Catalogue(std::span<const std::string_view> ids, ExactLookup exact);

    std::vector<Template> templates;
    ExactLookup exact;
};

// The sentence in the catalogue's language: its exact entry; else the most specific template (the most
// literal text) that matches it whole, each {} a non-empty value taken as short as the rest allows,
// translated and filled with the values translated in turn; else, for an error's chain (links joined
// by ": "), each link translated in turn; else the sentence as it is.
std::string translate(std::string_view sentence, const Catalogue& catalogue);

// Fills a translated template's placeholders with `values`: {} takes the next one, {N} (and {N:format})
// the Nth, so a translation may put them in another order; {{ and }} are braces. A format is dropped: the
// values are already text.
std::string fill(std::string_view translated, std::span<const std::string> values);

// The ids of po/en.po that hold placeholders, written out at build time.
std::span<const std::string_view> catalogue_templates();

}  // namespace velto::i18n
