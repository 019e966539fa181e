#include "base/hub_url.hpp"

#include "base/text.hpp"

namespace velto {

HubUrl::HubUrl(std::string_view text)
    : text_(text), trimmed_(text::trim(text)), https_(trimmed_.starts_with("https://")) {
    std::string_view base = trimmed_;
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    base_ = std::string(base);
    scheme_ = url::scheme_of(trimmed_);
    if (auto parsed = url::parse_url(trimmed_); parsed && parsed->kind == url::UrlKind::Http)
        parsed_ = std::move(parsed);
}

std::string HubUrl::join(std::string_view path) const {
    std::string suffix = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
    if (suffix == "/") return base_;
    return base_ + suffix;
}

}  // namespace velto
