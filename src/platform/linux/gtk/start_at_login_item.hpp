#pragma once
// The tray menu's "登录时启动" check item: shows whether the user's autostart entry is on, and
// writes or removes it when chosen.

#include <gtk/gtk.h>

#include "base/i18n.hpp"

namespace velto::gtk {

inline constexpr const char* start_at_login_label = i18n::marked("登录时启动");

// Appends the item to the menu, its check mark read from the user's autostart entry.
void append_start_at_login_item(GtkMenuShell* menu);

}  // namespace velto::gtk
