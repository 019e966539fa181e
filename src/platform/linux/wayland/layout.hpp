#pragma once
// The output layout of a Wayland compositor in the global pointer coordinates: which output is the
// primary monitor, and how an absolute pointer position is given to a virtual pointer. Pure.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "desktop/backend.hpp"

namespace velto::platform::wayland {

// One output as the compositor describes it: its logical place and size in the layout (xdg-output)
// and the size of its current mode in pixels.
struct OutputFacts {
    std::string name;
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;   // logical
    std::int32_t height = 0;  // logical
    std::int32_t pixel_width = 0;
    std::int32_t pixel_height = 0;
    bool operator==(const OutputFacts&) const = default;
};

// The monitors, the primary one first: the output at the layout's origin, else the first announced.
// Outputs without a size yet are left out.
std::vector<desktop::Monitor> monitors_of(std::span<const OutputFacts> outputs);

// The bounding box of the layout.
struct Box {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Box&) const = default;
};
std::optional<Box> layout_box(std::span<const desktop::Monitor> monitors);

// A virtual pointer's absolute motion: a position within an extent, which the compositor scales to
// the bounding box of the whole layout.
struct AbsoluteMotion {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t x_extent = 0;
    std::uint32_t y_extent = 0;
    bool operator==(const AbsoluteMotion&) const = default;
};
// A point outside the box is held at its nearest edge (the compositor then moves a point in a gap
// between outputs to the nearest output).
AbsoluteMotion absolute_motion(desktop::Point to, const Box& box);

}  // namespace velto::platform::wayland
