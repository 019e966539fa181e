#pragma once
// The monitors of the X screen (XRandR) and pixel capture of a root-window rectangle.

#include <cstdint>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "desktop/backend.hpp"
#include "base/image.hpp"
#include "platform/linux/x11/display.hpp"

namespace velto::platform::x11 {

using desktop::Monitor;

// Active monitors in the server's order; the whole root window when RandR cannot tell.
Sentence<std::vector<Monitor>> list_monitors(Connection& connection);

enum class CaptureMethod { Auto, SharedMemory, GetImage };

// The monitor's pixels (clipped to the root window) as RGBA. Auto uses shared memory and falls back
// to a plain GetImage when the server cannot share memory with us (a remote display, for one).
Sentence<imaging::RgbaImage> capture_area(Connection& connection, const Monitor& area,
                                          CaptureMethod method = CaptureMethod::Auto);

// Whether one pixel of the root window can be read.
Sentence<void> probe_screen(Connection& connection);

}  // namespace velto::platform::x11
