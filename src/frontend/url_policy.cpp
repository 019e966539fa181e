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

std::string_view without_trailing(std::string_view s, char c) {
    while (!s.empty() && s.back() == c) s.remove_suffix(1);
    return s;
}

// An unsigned 16-bit decimal number; leading zeros are fine, any other character is not.
std::optional<std::uint16_t> read_port_digits(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : digits) {
        if (!is_ascii_digit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// The scheme as the policy compares it: the text before the first "://", lower-cased.
std::string scheme_of(std::string_view raw) {
    auto at = raw.find("://");
    return text::ascii_lower(raw.substr(0, at == std::string_view::npos ? 0 : at));
}

struct HostPort {
    std::string host;
    std::optional<std::uint16_t> port;  // explicit port only
};

std::optional<HostPort> read_authority(std::string_view authority) {
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    authority = without_trailing(text::trim(authority), '.');
    if (authority.empty()) return std::nullopt;

    HostPort out;
    if (authority.front() == '[') {
        auto close = authority.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        out.host = text::ascii_lower(authority.substr(1, close - 1));
        auto after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') return std::nullopt;
            auto digits = after.substr(1);
            if (digits.starts_with('+')) digits.remove_prefix(1);
            out.port = read_port_digits(digits);
            if (!out.port) return std::nullopt;
        }
    } else {
        auto colon = authority.rfind(':');
        bool digits_only = colon != std::string_view::npos && colon != 0;
        if (digits_only)
            for (char c : authority.substr(colon + 1)) digits_only = digits_only && is_ascii_digit(c);
        if (!digits_only) {
            out.host = text::ascii_lower(authority);
        } else {
            out.port = read_port_digits(authority.substr(colon + 1));
            if (!out.port) return std::nullopt;
            // "Host.:8443" names the same host as "host": drop the dots left before the port too.
            out.host = text::ascii_lower(without_trailing(authority.substr(0, colon), '.'));
        }
    }
    if (out.host.empty()) return std::nullopt;
    return out;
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

std::string join_hub_path(std::string_view hub_url, std::string_view path) {
    std::string base(without_trailing(text::trim(hub_url), '/'));
    std::string suffix = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    if (suffix == "/") return base;
    return base + suffix;
}

std::string workspace_url(std::string_view hub_url) {
    return join_hub_path(hub_url, workspace_path);
}

std::string login_url(std::string_view hub_url) {
    return join_hub_path(hub_url, login_path);
}

std::string start_url(std::string_view hub_url, bool signed_in) {
    return signed_in ? workspace_url(hub_url) : login_url(hub_url);
}

std::string resolve_target(std::string_view hub_url, std::string_view target) {
    auto t = text::trim(target);
    if (t.empty()) return std::string(without_trailing(text::trim(hub_url), '/'));
    auto colon = t.find(':');
    if (colon != std::string_view::npos && colon != 0) {
        bool scheme = true;
        for (char c : t.substr(0, colon)) scheme = scheme && (is_ascii_alnum(c) || c == '+' || c == '-' || c == '.');
        if (scheme) return std::string(t);
    }
    if (t.starts_with('/')) return join_hub_path(hub_url, t);
    return std::string(t);
}

std::optional<ParsedUrl> parse_url(std::string_view url) {
    auto trimmed = text::trim(url);
    if (trimmed.empty()) return std::nullopt;
    ParsedUrl out;
    out.raw = std::string(trimmed);

    auto lowered = text::ascii_lower(trimmed);
    if (lowered == "about:blank" || lowered == "about:srcdoc") {
        out.kind = UrlKind::About;
        out.path = "/";
        return out;
    }

    auto sep = trimmed.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    auto scheme = text::ascii_lower(trimmed.substr(0, sep));
    if (scheme != "http" && scheme != "https") {
        out.kind = UrlKind::Other;
        return out;
    }

    auto rest = trimmed.substr(sep + 3);
    auto slash = rest.find('/');
    auto authority = rest.substr(0, slash);
    std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
    authority = authority.substr(0, authority.find_first_of("?#"));
    path = path.substr(0, path.find_first_of("?#"));

    auto host_port = read_authority(authority);
    if (!host_port) return std::nullopt;
    out.kind = UrlKind::Http;
    out.host = std::move(host_port->host);
    out.path = std::string(path);
    out.port = host_port->port ? *host_port->port : (scheme == "https" ? 443 : 80);
    return out;
}

std::optional<std::string> url_path(std::string_view url) {
    auto parsed = parse_url(url);
    if (!parsed) return std::nullopt;
    return normalize_path(parsed->path);
}

NavDecision decide_navigation(std::string_view hub_url, std::string_view target, bool signed_in) {
    auto parsed = parse_url(resolve_target(hub_url, target));
    if (!parsed) return NavDecision::block();
    if (parsed->kind == UrlKind::About) return NavDecision::allow();
    if (parsed->kind == UrlKind::Other) return NavDecision::block();

    auto hub = parse_url(hub_url);
    if (!hub || hub->kind != UrlKind::Http) return NavDecision::open_external(parsed->raw);
    bool same_origin =
        scheme_of(hub->raw) == scheme_of(parsed->raw) && hub->host == parsed->host && hub->port == parsed->port;
    if (!same_origin) return NavDecision::open_external(parsed->raw);

    auto path = normalize_path(parsed->path);
    if (is_admin_path(path)) return NavDecision::block();
    if (path == "/") return NavDecision::redirect(start_url(hub_url, signed_in));
    return NavDecision::allow();
}

NavDecision decide_new_window(std::string_view hub_url, std::string_view target, bool signed_in) {
    auto decision = decide_navigation(hub_url, target, signed_in);
    if (decision.kind != NavDecision::Kind::Allow) return decision;
    auto parsed = parse_url(resolve_target(hub_url, target));
    if (parsed && parsed->kind == UrlKind::Http) return NavDecision::open_external(parsed->raw);
    return NavDecision::allow();
}

}  // namespace velto::frontend
