#include "frontend/url_policy.hpp"

#include "base/text.hpp"

namespace velto::frontend {

namespace {

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_ascii_alnum(char c) {
    return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool equals_or_under(std::string_view path, std::string_view base) {
    return path == base || (path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/');
}

}  // namespace

std::string normalize_path(std::string_view path) {
    // Trailing slashes and blanks go together, so "/app/ " and "/app /" both end as "/app" and
    // normalizing twice changes nothing.
    auto trimmed = text::trim(path);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed = text::trim(trimmed.substr(0, trimmed.size() - 1));
    if (trimmed.empty()) return "/";
    std::string out = text::ascii_lower(trimmed);
    if (!out.starts_with('/')) out.insert(out.begin(), '/');
    return out;
}

bool is_login_path(std::string_view path) {
    return equals_or_under(normalize_path(path), login_path);
}

bool is_workspace_path(std::string_view path) {
    return equals_or_under(normalize_path(path), workspace_path);
}

bool is_admin_path(std::string_view path) {
    auto p = normalize_path(path);
    return equals_or_under(p, "/admin") || equals_or_under(p, "/api/admin");
}

std::string join_hub_path(const HubUrl& hub_url, std::string_view path) {
    return hub_url.join(path);
}

std::string workspace_url(const HubUrl& hub_url) {
    return join_hub_path(hub_url, workspace_path);
}

std::string login_url(const HubUrl& hub_url) {
    return join_hub_path(hub_url, login_path);
}

std::string start_url(const HubUrl& hub_url, bool signed_in) {
    return signed_in ? workspace_url(hub_url) : login_url(hub_url);
}

std::string resolve_target(const HubUrl& hub_url, std::string_view target) {
    auto t = text::trim(target);
    if (t.empty()) return hub_url.base();
    auto colon = t.find(':');
    if (colon != std::string_view::npos && colon != 0) {
        bool scheme = true;
        for (char c : t.substr(0, colon)) scheme = scheme && (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.');
        if (scheme) return std::string(t);
    }
    if (t.starts_with('/')) return join_hub_path(hub_url, t);
    return std::string(t);
}

std::optional<std::string> url_path(std::string_view url) {
    auto parsed = parse_url(url);
    if (!parsed) return std::nullopt;
    return normalize_path(parsed->path);
}

NavDecision decide_navigation(const HubUrl& hub_url, std::string_view target, bool signed_in) {
    auto parsed = parse_url(resolve_target(hub_url, target));
    if (!parsed) return NavDecision::block();
    if (parsed->kind == UrlKind::About) return NavDecision::allow();
    if (parsed->kind == UrlKind::Other) return NavDecision::block();

    const auto& hub = hub_url.parsed();
    if (!hub) return NavDecision::open_external(parsed->raw);
    bool same_origin =
        hub_url.scheme() == url::scheme_of(parsed->raw) && hub->host == parsed->host && hub->port == parsed->port;
    if (!same_origin) return NavDecision::open_external(parsed->raw);

    auto path = normalize_path(parsed->path);
    if (is_admin_path(path)) return NavDecision::block();
    if (path == "/") return NavDecision::redirect(start_url(hub_url, signed_in));
    return NavDecision::allow();
}

NavDecision decide_new_window(const HubUrl& hub_url, std::string_view target, bool signed_in) {
    auto decision = decide_navigation(hub_url, target, signed_in);
    if (decision.kind != NavDecision::Kind::Allow) return decision;
    auto parsed = parse_url(resolve_target(hub_url, target));
    if (parsed && parsed->kind == UrlKind::Http) return NavDecision::open_external(parsed->raw);
    return NavDecision::allow();
}

}  // namespace velto::frontend
