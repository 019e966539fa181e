#include "platform/linux/gio/default_uri_handler.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <string>

#include "platform/linux/gio/error_sentence.hpp"
#include "platform/linux/glib/glib_ptr.hpp"

namespace velto::platform::gio {

Result<void> launch_default_handler(std::string_view uri) {
    GError* raw = nullptr;
    const std::string address(uri);
    const gboolean started = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &raw);
    glib::ErrorPtr error(raw);
    // Our own words for the desktop's reason: GIO's message would follow the locale to the Hub.
    if (!started) return fail(error_sentence(error.get()));
    return {};
}

Sentence<void> open_with_default_handler(std::string_view uri) {
    auto launched = launch_default_handler(uri);
    if (!launched) {
        return refuse(fmt::format("无法打开网页：{}", launched.error().message()));
    }
    return {};
}

}  // namespace velto::platform::gio
