#pragma once
// What the client window may show: a small URL reader of our own, the Hub paths that matter and
// the navigation policy. Pure functions without state.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/hub_url.hpp"
#include "base/url.hpp"

namespace velto::frontend {

inline constexpr std::string_view login_path = "/login";
inline constexpr std::string_view workspace_path = "/app";

using url::parse_url;
using url::ParsedUrl;
using url::UrlKind;

struct NavDecision {
    enum class Kind { Allow, Block, Redirect, OpenExternal };
    Kind kind = Kind::Allow;
    std::string url;  // the target of Redirect and OpenExternal; empty otherwise

    static NavDecision allow() { return {Kind::Allow, {}}; }
    static NavDecision block() { return {Kind::Block, {}}; }
    static NavDecision redirect(std::string url) { return {Kind::Redirect, std::move(url)}; }
    static NavDecision open_external(std::string url) { return {Kind::OpenExternal, std::move(url)}; }

    bool operator==(const NavDecision&) const = default;
};

// Trimmed, ASCII lower-cased, one leading "/", no trailing "/" (except the root itself).
std::string normalize_path(std::string_view path);

bool is_login_path(std::string_view path);
bool is_workspace_path(std::string_view path);
bool is_admin_path(std::string_view path);

// The Hub base (trimmed, trailing "/" removed) followed by the path.
std::string join_hub_path(const HubUrl& hub_url, std::string_view path);
std::string workspace_url(const HubUrl& hub_url);
std::string login_url(const HubUrl& hub_url);
// The workspace when signed in, otherwise the login page.
std::string start_url(const HubUrl& hub_url, bool signed_in);

// Makes a navigation target absolute against the Hub; texts it cannot place are returned trimmed.
std::string resolve_target(const HubUrl& hub_url, std::string_view target);

// The normalized path of a URL that parses.
std::optional<std::string> url_path(std::string_view url);

NavDecision decide_navigation(const HubUrl& hub_url, std::string_view target, bool signed_in);
// The window never opens a second view: Hub pages go to the browser, "about:" pages do nothing.
NavDecision decide_new_window(const HubUrl& hub_url, std::string_view target, bool signed_in);

}  // namespace velto::frontend
