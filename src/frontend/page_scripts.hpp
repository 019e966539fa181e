#pragma once
// The scripts the client injects into every Hub page and the short messages pages send back.
// Pure functions: each returns the script text; every value inside a script goes through js_string.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/product.hpp"

namespace velto::frontend {

using product::client_version;

inline constexpr std::array<std::string_view, 2> update_entry_selectors = {
    "nav.rail a.me.rail-btn", R"(a.rail-btn[data-tab="me"][href="/app/me"])"};
inline constexpr std::array<std::string_view, 2> admin_entry_selectors = {"#admRail", "#chatCol .admtop"};

inline constexpr std::string_view logout_ipc = "velto-client:logout";
inline constexpr std::string_view install_update_ipc = "velto-client:install-update";
inline constexpr std::string_view fullscreen_on_ipc = "velto-client:fullscreen:1";
inline constexpr std::string_view fullscreen_off_ipc = "velto-client:fullscreen:0";

inline constexpr std::string_view update_pending_class = "velto-client-update-pending";
inline constexpr std::string_view update_arrow_class = "velto-client-update-arrow";
inline constexpr std::string_view update_arrow_style_id = "velto-client-update-arrow-style";
inline constexpr std::string_view hide_admin_style_id = "velto-client-hide-admin-wrench";
inline constexpr std::string_view version_style_id = "velto-client-version-style";
inline constexpr std::string_view update_label = "升级";

// Each test trims the message and compares it exactly.
bool is_logout_ipc(std::string_view message);
bool is_install_update_ipc(std::string_view message);
std::optional<bool> parse_fullscreen_changed_ipc(std::string_view message);

// A JSON string literal, quotes included; "''" when the text cannot be written (invalid UTF-8).
std::string js_string(std::string_view text);

std::string hide_admin_wrench_script();
std::string update_arrow_css();
std::string update_arrow_script();
std::string fullscreen_bridge_script();
std::string client_version_script();
std::string logout_detection_script();
// The five scripts above (CSS excluded), one line feed between each.
std::string client_overrides_script();

// Marks or unmarks the sidebar upgrade entry, or leaves the wish for the upgrade script to pick up.
std::string set_update_pending_script(bool on);

}  // namespace velto::frontend
