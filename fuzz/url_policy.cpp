// The window's URL policy: the first line is the Hub URL, the second the navigation target. Every
// public function runs on them; decisions and parsed URLs keep their documented shape.

#include "frontend/url_policy.hpp"

#include "fuzz_util.hpp"

using namespace velto;
using frontend::NavDecision;
using frontend::UrlKind;

namespace {

void check_parsed(std::string_view text) {
    auto parsed = frontend::parse_url(text);
    if (!parsed) {
        fuzz::check(!frontend::url_path(text), "url_path of a URL that does not parse");
        return;
    }
    fuzz::check(!parsed->raw.empty(), "a parsed URL without text");
    switch (parsed->kind) {
        case UrlKind::Http:
            fuzz::check(!parsed->host.empty() && parsed->port.has_value(), "an HTTP URL without host or port");
            fuzz::check(parsed->path.starts_with('/'), "an HTTP path not starting with /");
            for (char c : parsed->host) fuzz::check(!(c >= 'A' && c <= 'Z'), "host not lower-cased");
            break;
        case UrlKind::About:
            fuzz::check(parsed->path == "/" && parsed->host.empty(), "about: URL shape");
            break;
        case UrlKind::Other:
            fuzz::check(parsed->host.empty() && parsed->path.empty() && !parsed->port, "other URL shape");
            break;
    }
    auto path = frontend::url_path(text);
    fuzz::check(path && *path == frontend::normalize_path(parsed->path), "url_path differs from the parsed path");
}

void check_decision(const NavDecision& d) {
    bool carries_url = d.kind == NavDecision::Kind::Redirect || d.kind == NavDecision::Kind::OpenExternal;
    fuzz::check(carries_url || d.url.empty(), "a URL on allow or block");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto [hub, target] = fuzz::split_line(fuzz::as_text(data, size));

    for (auto text : {hub, target}) {
        check_parsed(text);
        auto path = frontend::normalize_path(text);
        fuzz::check(path.starts_with('/'), "a normalized path without leading /");
        fuzz::check(frontend::normalize_path(path) == path, "normalize_path is not idempotent");
        (void)frontend::is_login_path(text);
        (void)frontend::is_workspace_path(text);
        (void)frontend::is_admin_path(text);
    }
    (void)frontend::join_hub_path(hub, target);
    (void)frontend::workspace_url(hub);
    (void)frontend::login_url(hub);
    std::string resolved = frontend::resolve_target(hub, target);
    check_parsed(resolved);

    for (bool signed_in : {false, true}) {
        fuzz::check(frontend::start_url(hub, signed_in) ==
                        (signed_in ? frontend::workspace_url(hub) : frontend::login_url(hub)),
                    "start_url");
        auto nav = frontend::decide_navigation(hub, target, signed_in);
        check_decision(nav);
        // Admin pages never load in the window.
        if (nav.kind == NavDecision::Kind::Allow)
            if (auto p = frontend::parse_url(resolved); p && p->kind == UrlKind::Http)
                fuzz::check(!frontend::is_admin_path(p->path), "an admin page allowed");
        auto popup = frontend::decide_new_window(hub, target, signed_in);
        check_decision(popup);
        // A second view is never opened for a web page.
        if (popup.kind == NavDecision::Kind::Allow)
            fuzz::check(frontend::parse_url(resolved)->kind == UrlKind::About, "a new window allowed");
    }
    return 0;
}
