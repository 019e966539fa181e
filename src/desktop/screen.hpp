#pragma once
// Which monitor a screenshot means, its pixels, and the PNG made of them, over an open session.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "desktop/backend.hpp"

namespace velto::desktop {

struct ScreenshotPng {
    std::vector<std::uint8_t> bytes;
    std::string file_name;                // "screenshot.png" or "screenshot-{index}.png"
    std::optional<std::uint32_t> screen;  // the index as asked
};

// The index-th monitor of the list, or the primary one (the first one when none is primary).
Sentence<std::size_t> choose_display(std::span<const Monitor> displays, std::optional<std::uint32_t> screen);

// Whether the point lies on one of the monitors (each monitor's right and bottom edges are outside it).
bool on_a_monitor(Point point, std::span<const Monitor> monitors);

// The chosen monitor's pixels, not scaled; with its origin for mapping image to pointer coordinates.
Sentence<ScreenCapture> capture_display(Session& session, std::optional<std::uint32_t> screen);
// The chosen monitor as PNG bytes with its file name.
Sentence<ScreenshotPng> capture_screen(Session& session, std::optional<std::uint32_t> screen);
// The PNG of an already captured image.
Sentence<ScreenshotPng> screenshot_png(const imaging::RgbaImage& image, std::optional<std::uint32_t> screen);

// The screenshot file name for an optional index.
std::string screenshot_file_name(std::optional<std::uint32_t> screen);

}  // namespace velto::desktop
