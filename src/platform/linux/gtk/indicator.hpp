#pragma once
// The tray item on Ayatana AppIndicator with its menu ("打开", the pause switch, "退出").

#include <filesystem>
#include <functional>
#include <memory>

#include "app/tray_loop.hpp"
#include "platform/linux/gtk/tray_host.hpp"

namespace velto::gtk {

inline constexpr const char* tray_icon_name = "velto-hand-tray";
// The icon with the activity mark, shown while an operation runs.
inline constexpr const char* tray_icon_in_use_name = "velto-hand-tray-busy";

// Builds the menu now (GTK must be initialised); the loop's tray icon when the loop asks for it, and
// the indicator behind it once a StatusNotifier watcher is on the bus. Without a watcher the
// indicator library falls back to an icon of its own whose set-up reads past the end of the icon
// search path; no indicator exists while there is no watcher. The menu reports its entries to
// on_item on the main thread.
std::unique_ptr<tray::TrayFactory> make_indicator_factory(std::filesystem::path icon_dir,
                                                          std::shared_ptr<TrayHost> host,
                                                          std::function<void(tray::MenuItem)> on_item);

}  // namespace velto::gtk
