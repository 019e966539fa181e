#include "platform/linux/wayland/layout.hpp"

#include <algorithm>

namespace velto::platform::wayland {

std::vector<desktop::Monitor> monitors_of(std::span<const OutputFacts> outputs) {
    std::vector<desktop::Monitor> monitors;
    for (const auto& o : outputs) {
        if (o.width <= 0 || o.height <= 0) continue;
        monitors.push_back(desktop::Monitor{o.name, o.x, o.y, static_cast<std::uint32_t>(o.width),
                                            static_cast<std::uint32_t>(o.height), false});
    }
    if (monitors.empty()) return monitors;
    auto at_origin = std::find_if(monitors.begin(), monitors.end(), [](const auto& m) { return m.x == 0 && m.y == 0; });
    auto primary = at_origin != monitors.end() ? at_origin : monitors.begin();
    primary->primary = true;
    std::rotate(monitors.begin(), primary, primary + 1);
    return monitors;
}

std::optional<Box> layout_box(std::span<const desktop::Monitor> monitors) {
    if (monitors.empty()) return std::nullopt;
    std::int64_t left = monitors.front().x, top = monitors.front().y;
    std::int64_t right = left + monitors.front().width, bottom = top + monitors.front().height;
    for (const auto& m : monitors) {
        left = std::min<std::int64_t>(left, m.x);
        top = std::min<std::int64_t>(top, m.y);
        right = std::max<std::int64_t>(right, std::int64_t{m.x} + m.width);
        bottom = std::max<std::int64_t>(bottom, std::int64_t{m.y} + m.height);
    }
    if (right <= left || bottom <= top) return std::nullopt;
    return Box{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
               static_cast<std::uint32_t>(right - left), static_cast<std::uint32_t>(bottom - top)};
}

AbsoluteMotion absolute_motion(desktop::Point to, const Box& box) {
    auto along = [](std::int64_t at, std::int64_t origin, std::uint32_t extent) {
        return static_cast<std::uint32_t>(std::clamp<std::int64_t>(at - origin, 0, std::int64_t{extent} - 1));
    };
    return AbsoluteMotion{along(to.x, box.x, box.width), along(to.y, box.y, box.height), box.width, box.height};
}

}  // namespace velto::platform::wayland
