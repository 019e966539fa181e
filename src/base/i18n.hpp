#pragma once
// The language of what the person at this computer reads: gettext over the program's own catalogues.
// The Chinese sentence is the message id, so a locale without a catalogue (C, POSIX, zh) shows it
// unchanged and an English catalogue covers en. What goes to the Hub and to the log file is never
// passed through here: the Hub's users and support read it as it is.

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace velto::i18n {

inline constexpr const char* text_domain = "velto-hand";

// The catalogue folder: "locale" beside the executable when it is there (a build tree), otherwise the
// installed one relative to the executable's folder (/usr/bin → /usr/share/locale).
std::filesystem::path catalogue_dir(const std::filesystem::path& executable);

// Takes the language from the environment in gettext's order (LANGUAGE, LC_ALL, LC_MESSAGES, LANG; a
// C or POSIX locale ignores LANGUAGE) and reads the catalogues from `dir`, as UTF-8 whatever the
// locale's own encoding. Until then every lookup gives its id back.
void init(const std::filesystem::path& dir);

// The text in the reader's language, for a literal written here.
const char* tr(const char* msgid);
// The same lookup for a sentence that arrives as a value (made deep in a layer that also logs it or
// sends it to the Hub): only the copy shown here is translated. A sentence made with values matches
// the catalogue's template it was made from (i18n_templates.hpp); an empty one stays empty.
std::string tr(std::string_view msgid);

// An error's chain as the reader sees it: each link looked up on its own, joined by ": " like chain().
std::string tr_chain(const Error& error);

// Marks a literal for the catalogue where it is written; it is translated later, where it is shown.
constexpr const char* marked(const char* msgid) {
    return msgid;
}

}  // namespace velto::i18n
