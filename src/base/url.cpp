#include "base/url.hpp"

#include "base/text.hpp"

namespace velto::url {

namespace {

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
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

std::string scheme_of(std::string_view raw) {
    auto at = raw.find("://");
    return text::ascii_lower(raw.substr(0, at == std::string_view::npos ? 0 : at));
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

}  // namespace velto::url
