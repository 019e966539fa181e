#include "base/i18n_templates.hpp"

#include <charconv>
#include <vector>

namespace velto::i18n {

namespace {

// Nothing for an id without placeholders, or with nothing but placeholders (it would match anything).
std::optional<Template> parse(std::string_view id) {
    Template pattern;
    pattern.id = id;
    std::string current;
    for (std::size_t i = 0; i < id.size(); ++i) {
        char c = id[i];
        if ((c == '{' || c == '}') && i + 1 < id.size() && id[i + 1] == c) {
            current += c;
            ++i;
        } else if (c == '{') {
            auto close = id.find('}', i);
            if (close == std::string_view::npos) return std::nullopt;
            pattern.literal_bytes += current.size();
            pattern.literals.push_back(std::move(current));
            current.clear();
            i = close;
        } else {
            current += c;
        }
    }
    pattern.literal_bytes += current.size();
    pattern.literals.push_back(std::move(current));
    if (pattern.literals.size() < 2 || pattern.literal_bytes == 0) return std::nullopt;
    return pattern;
}

// A value never ends inside a UTF-8 character.
bool at_character(std::string_view text, std::size_t at) {
    return at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

// `rest` follows literal k-1: a non-empty value, literal k, and so on to the end. Shortest values first.
bool match_from(std::string_view rest, const Template& pattern, std::size_t k, std::vector<std::string>& values) {
    const std::string& literal = pattern.literals[k];
    if (k + 1 == pattern.literals.size()) {
        if (rest.size() <= literal.size() || !rest.ends_with(literal)) return false;
        auto end = rest.size() - literal.size();
        if (!at_character(rest, end)) return false;
        values.emplace_back(rest.substr(0, end));
        return true;
    }
    for (auto at = rest.find(literal, 1); at != std::string_view::npos; at = rest.find(literal, at + 1)) {
        if (!at_character(rest, at)) continue;
        values.emplace_back(rest.substr(0, at));
        if (match_from(rest.substr(at + literal.size()), pattern, k + 1, values)) return true;
        values.pop_back();
    }
    return false;
}

std::optional<std::vector<std::string>> match(std::string_view sentence, const Template& pattern) {
    // Both ends first: most templates are ruled out before any search.
    if (!sentence.starts_with(pattern.literals.front()) || !sentence.ends_with(pattern.literals.back()))
        return std::nullopt;
    std::vector<std::string> values;
    if (!match_from(sentence.substr(pattern.literals.front().size()), pattern, 1, values)) return std::nullopt;
    return values;
}

}  // namespace

Catalogue::Catalogue(std::span<const std::string_view> ids, ExactLookup exact) : exact(std::move(exact)) {
    for (auto id : ids)
        if (auto pattern = parse(id)) templates.push_back(std::move(*pattern));
}

namespace {

// An error's chain as Error::chain() joins it ("outer: cause: cause"), each link translated on its own.
std::string translate_links(std::string_view sentence, const Catalogue& catalogue) {
    constexpr std::string_view joint = ": ";
    const auto at = sentence.find(joint);
    if (at == std::string_view::npos) return std::string(sentence);
    return translate(sentence.substr(0, at), catalogue) + std::string(joint) +
           translate(sentence.substr(at + joint.size()), catalogue);
}

}  // namespace

std::string translate(std::string_view sentence, const Catalogue& catalogue) {
    if (sentence.empty()) return {};
    if (auto exact = catalogue.exact(sentence)) return *exact;

    std::string_view best;
    std::size_t best_bytes = 0;
    std::vector<std::string> values;
    for (const auto& pattern : catalogue.templates) {
        if (pattern.literal_bytes <= best_bytes) continue;
        if (auto matched = match(sentence, pattern)) {
            best = pattern.id;
            best_bytes = pattern.literal_bytes;
            values = std::move(*matched);
        }
    }
    if (best.empty()) return translate_links(sentence, catalogue);
    // A locale without this catalogue (C, POSIX) shows the sentence as it was made.
    auto translated = catalogue.exact(best);
    if (!translated) return std::string(sentence);
    for (auto& value : values) value = translate(value, catalogue);
    return fill(*translated, values);
}

std::string fill(std::string_view translated, std::span<const std::string> values) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < translated.size(); ++i) {
        char c = translated[i];
        if ((c == '{' || c == '}') && i + 1 < translated.size() && translated[i + 1] == c) {
            out += c;
            ++i;
            continue;
        }
        auto close = c == '{' ? translated.find('}', i) : std::string_view::npos;
        if (close == std::string_view::npos) {
            out += c;
            continue;
        }
        auto field = translated.substr(i + 1, close - i - 1);
        field = field.substr(0, field.find(':'));
        std::size_t index = next++;
        bool known = field.empty() || std::from_chars(field.data(), field.data() + field.size(), index).ptr ==
                                          field.data() + field.size();
        if (known && index < values.size())
            out += values[index];
        else
            out.append(translated.substr(i, close - i + 1));
        i = close;
    }
    return out;
}

}  // namespace velto::i18n
