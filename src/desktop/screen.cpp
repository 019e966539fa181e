#include "desktop/screen.hpp"

#include <fmt/format.h>

namespace velto::desktop {

Sentence<std::size_t> choose_display(std::span<const Monitor> displays, std::optional<std::uint32_t> screen) {
    if (displays.empty()) return refuse("找不到可用的屏幕");
    if (screen) {
        if (*screen >= displays.size()) return refuse("找不到指定的屏幕");
        return static_cast<std::size_t>(*screen);
    }
    for (std::size_t i = 0; i < displays.size(); ++i)
        if (displays[i].primary) return i;
    return std::size_t{0};
}

bool on_a_monitor(Point point, std::span<const Monitor> monitors) {
    const auto inside = [](std::int64_t v, std::int64_t start, std::uint32_t length) {
        return v >= start && v < start + static_cast<std::int64_t>(length);
    };
    for (const auto& m : monitors)
        if (inside(point.x, m.x, m.width) && inside(point.y, m.y, m.height)) return true;
    return false;
}

Sentence<ScreenCapture> capture_display(Session& session, std::optional<std::uint32_t> screen) {
    auto displays = session.monitors();
    if (!displays) return refuse("无法读取屏幕", displays.error());
    auto index = choose_display(*displays, screen);
    if (!index) return std::unexpected(index.error());
    auto capture = session.capture((*displays)[*index]);
    if (!capture) return refuse("无法截取屏幕", capture.error());
    return capture;
}

Sentence<ScreenshotPng> screenshot_png(const imaging::RgbaImage& image, std::optional<std::uint32_t> screen) {
    auto png = imaging::encode_png(image);
    if (!png) return refuse("无法保存截图", png.error());
    if (png->empty()) return refuse("截图是空的");
    return ScreenshotPng{std::move(*png), screenshot_file_name(screen), screen};
}

Sentence<ScreenshotPng> capture_screen(Session& session, std::optional<std::uint32_t> screen) {
    auto capture = capture_display(session, screen);
    if (!capture) return std::unexpected(capture.error());
    return screenshot_png(capture->image, screen);
}

std::string screenshot_file_name(std::optional<std::uint32_t> screen) {
    return screen ? fmt::format("screenshot-{}.png", *screen) : std::string("screenshot.png");
}

}  // namespace velto::desktop
