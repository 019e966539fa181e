#include "base/i18n.hpp"

#include <libintl.h>
#include <unistd.h>

#include <clocale>
#include <system_error>

#ifndef VELTO_LOCALE_DIR
#define VELTO_LOCALE_DIR "/usr/share/locale"
#endif

namespace velto::i18n {

std::filesystem::path catalogue_dir(const std::filesystem::path& executable) {
    std::error_code ec;
    auto beside = executable.parent_path() / "locale";
    if (!executable.empty() && std::filesystem::is_directory(beside, ec)) return beside;
    return VELTO_LOCALE_DIR;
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
    // gettext wants a terminated string; an empty id would give the catalogue's header.
    if (msgid.empty()) return {};
    std::string id(msgid);
    return ::dgettext(text_domain, id.c_str());
}

std::string tr_chain(const Error& error) {
    std::string text = tr(std::string_view(error.message()));
    for (const Error* cause = error.cause(); cause != nullptr; cause = cause->cause())
        text += ": " + tr(std::string_view(cause->message()));
    return text;
}

}  // namespace velto::i18n
