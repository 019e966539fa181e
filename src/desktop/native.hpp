#pragma once
// The thin native layer under the executor: pointer, keyboard, text and screen capture.
// Every input function opens its own connection and closes it before returning, on every path.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "desktop/action.hpp"
#include "desktop/image.hpp"
#include "platform/linux/x11_capture.hpp"
#include "platform/linux/x11_input.hpp"

namespace velto::desktop {

struct ScreenshotPng {
    std::vector<std::uint8_t> bytes;
    std::string file_name;                // "screenshot.png" or "screenshot-{index}.png"
    std::optional<std::uint32_t> screen;  // the index as asked
};

// A captured monitor and where it sits in the global pointer coordinates.
struct ScreenCapture {
    RgbaImage image;
    std::int32_t origin_x = 0;
    std::int32_t origin_y = 0;
};

namespace native {

using InputConnection = platform::x11::InputConnection;

// One input connection for one action; closing it releases whatever it still holds.
Sentence<InputConnection> open_input();

Sentence<void> mouse_move(std::int32_t x, std::int32_t y);
// Clicks `clicks` times (at least once), 60 ms apart.
Sentence<void> mouse_click(std::int32_t x, std::int32_t y, MouseButton button, std::uint32_t clicks);
// Presses the modifiers in order, clicks the key, releases the modifiers in reverse order.
Sentence<void> key_press(std::string_view key, std::span<const std::string> modifiers);
Sentence<void> type_text(std::string_view text);

// The index-th display of the list, or the primary one (the first one when none is primary).
Sentence<std::size_t> choose_display(std::span<const platform::x11::Monitor> displays,
                                     std::optional<std::uint32_t> screen);

// The chosen display's pixels, not scaled; with its origin for mapping image to pointer coordinates.
Sentence<ScreenCapture> capture_display(std::optional<std::uint32_t> screen);
Sentence<RgbaImage> capture_screen_rgba(std::optional<std::uint32_t> screen);
// The chosen display as PNG bytes with its file name.
Sentence<ScreenshotPng> capture_screen(std::optional<std::uint32_t> screen);

// The screenshot file name for an optional index.
std::string screenshot_file_name(std::optional<std::uint32_t> screen);

}  // namespace native
}  // namespace velto::desktop
