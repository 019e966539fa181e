#include "frontend/activity_mark.hpp"

#include <algorithm>
#include <cmath>

namespace velto::frontend {

namespace {

// Blends the colour over the pixel with the given coverage (0..1), keeping straight alpha.
void blend(std::uint8_t* px, std::uint32_t rgb, double coverage) {
    if (coverage <= 0) return;
    const double a_src = std::min(coverage, 1.0);
    const double a_dst = px[3] / 255.0;
    const double a_out = a_src + a_dst * (1 - a_src);
    const std::uint8_t src[3] = {std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb)};
    for (int c = 0; c < 3; ++c) {
        const double value = (src[c] * a_src + px[c] * a_dst * (1 - a_src)) / a_out;
        px[c] = static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 255.0)));
    }
    px[3] = static_cast<std::uint8_t>(std::lround(a_out * 255));
}

}  // namespace

imaging::RgbaImage with_activity_mark(imaging::RgbaImage icon) {
    const double side = std::min(icon.width, icon.height);
    if (side <= 0 || icon.rgba.size() < std::size_t(icon.width) * icon.height * 4) return icon;
    const double outer = side * 0.26;  // the white ring's outer radius
    const double inner = side * 0.20;  // the dot's radius
    const double cx = icon.width - outer - side * 0.01;
    const double cy = icon.height - outer - side * 0.01;
    for (std::uint32_t y = 0; y < icon.height; ++y) {
        for (std::uint32_t x = 0; x < icon.width; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            if (d > outer + 1) continue;
            std::uint8_t* px = &icon.rgba[(std::size_t(y) * icon.width + x) * 4];
            // One pixel of soft edge on each circle.
            blend(px, 0xFFFFFF, outer + 0.5 - d);
            blend(px, activity_mark_rgb, inner + 0.5 - d);
        }
    }
    return icon;
}

}  // namespace velto::frontend
