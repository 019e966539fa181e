#pragma once
// What the X server shows, read back as pixels: for tests that check what a person sees (a field that
// takes the keys but never paints them is as lost to the person as one that takes none).

#include <cstdint>
#include <optional>
#include <vector>

namespace velto::testing {

struct Rgb {
    int r = 0, g = 0, b = 0;
};

struct ScreenRect {
    int x = 0, y = 0, width = 0, height = 0;
};

struct ScreenImage {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // row by row, three bytes a pixel
    Rgb at(int x, int y) const;
};

// The whole screen of $DISPLAY; none when it cannot be read.
std::optional<ScreenImage> grab_screen();

// The first horizontal run (top to bottom, left to right) of at least `min_width` pixels of the colour,
// each channel within `tolerance`: the top edge of a bordered box, for example. Height 1.
std::optional<ScreenRect> find_horizontal_line(const ScreenImage& image, Rgb colour, int min_width, int tolerance = 6);

// How many pixels of the rectangle differ between two images of the same screen.
int pixels_changed(const ScreenImage& before, const ScreenImage& after, ScreenRect where);

}  // namespace velto::testing
