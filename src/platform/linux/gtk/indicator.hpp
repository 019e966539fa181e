#pragma once
// The tray item on Ayatana AppIndicator with its two-entry menu ("打开", "退出").

#include <filesystem>
#include <functional>
#include <memory>

#include "app/tray_loop.hpp"

namespace velto::gtk {

inline constexpr const char* tray_icon_name = "velto-hand-tray";

// Builds the menu now (GTK must be initialised) and the indicator when the loop asks for it; the
// menu reports its entries to on_item on the main thread.
std::unique_ptr<tray::TrayFactory> make_indicator_factory(std::filesystem::path icon_dir,
                                                          std::function<void(tray::MenuItem)> on_item);

}  // namespace velto::gtk
