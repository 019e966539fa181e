#include "base/i18n.hpp"

#include <libintl.h>

#include <clocale>
#include <system_error>

#include "base/i18n_templates.hpp"

#ifndef VELTO_LOCALE_FROM_BIN
#define VELTO_LOCALE_FROM_BIN "../share/locale"
#endif

namespace velto::i18n {

std::filesystem::path catalogue_dir(const std::filesystem::path& executable) {
    if (executable.empty()) return "/usr/share/locale";
    std::error_code ec;
    auto folder = executable.parent_path();
    if (std::filesystem::is_directory(folder / "locale", ec)) return folder / "locale";
    return (folder / VELTO_LOCALE_FROM_BIN).lexically_normal();
}

void init(const std::filesystem::path& dir) {
    // A locale the machine does not have leaves C, whose messages are the Chinese ids.
    std::setlocale(LC_ALL, "");
    ::bindtextdomain(text_domain, dir.c_str());
    ::bind_textdomain_codeset(text_domain, "UTF-8");
}

const char* tr(const char* msgid) {
    return ::dgettext(text_domain, msgid);
}

std::string tr(std::string_view msgid) {
    // gettext gives back the very pointer it was handed when the catalogue has no entry.
    static const Catalogue gettext_catalogue{catalogue_templates(),
                                             [](std::string_view id) -> std::optional<std::string> {
                                                 std::string key(id);
                                                 const char* found = ::dgettext(text_domain, key.c_str());
                                                 if (found == key.c_str()) return std::nullopt;
                                                 return std::string(found);
                                             }};
    return translate(msgid, gettext_catalogue);
}

std::string tr_chain(const Error& error) {
    std::string text = tr(std::string_view(error.message()));
    for (const Error* cause = error.cause(); cause != nullptr; cause = cause->cause())
        text += ": " + tr(std::string_view(cause->message()));
    return text;
}

}  // namespace velto::i18n
