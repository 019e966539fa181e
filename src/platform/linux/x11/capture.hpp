#pragma once
// The monitors of the X screen (XRandR) and pixel capture of a root-window rectangle.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "desktop/backend.hpp"
#include "imaging/image.hpp"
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

// Captures on one connection through one shared-memory segment, kept while the reader lives (a
// computer-use task captures every step; a new segment costs milliseconds) and remade only when the
// area's size changes. Must go before the connection it reads from.
class ScreenReader {
public:
    explicit ScreenReader(Connection& connection);
    ~ScreenReader();
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // As capture_area, reusing the segment of the previous capture.
    Sentence<imaging::RgbaImage> capture(const Monitor& area, CaptureMethod method = CaptureMethod::Auto);
    // The System V id of the segment held, or -1.
    int segment_id() const;

private:
    class SharedImage;
    Connection& connection_;
    std::unique_ptr<SharedImage> shared_;
    std::optional<bool> shared_memory_;  // whether the server shares memory with us
};

// Whether one pixel of the root window can be read.
Sentence<void> probe_screen(Connection& connection);

}  // namespace velto::platform::x11
