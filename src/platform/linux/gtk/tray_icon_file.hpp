#pragma once
// The tray image as a file: the indicator loads its icon by name from a directory.

#include <filesystem>

#include "base/error.hpp"

namespace velto::gtk {

// Decodes the built-in image and writes it as "<tray_icon_name>.png", and its variant with the
// activity mark as "<tray_icon_in_use_name>.png", under the data directory; gives that directory.
Result<std::filesystem::path> prepare_tray_icon();

}  // namespace velto::gtk
