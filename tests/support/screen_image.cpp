#include "screen_image.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

namespace velto::testing {

Rgb ScreenImage::at(int x, int y) const {
    const auto* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
}

std::optional<ScreenImage> grab_screen() {
    // A display of its own, closed again, so that no connection outlives the test's X server.
    gtk_parse_args(nullptr, nullptr);
    GdkDisplay* display = gdk_display_open(std::getenv("DISPLAY"));
    if (display == nullptr) return std::nullopt;
    GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display));
    const int width = gdk_window_get_width(root), height = gdk_window_get_height(root);
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(root, 0, 0, width, height);
    std::optional<ScreenImage> out;
    if (pixbuf != nullptr) {
        ScreenImage image{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
        const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
        const guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                std::memcpy(&image.rgb[(static_cast<std::size_t>(y) * width + x) * 3],
                            pixels + y * stride + x * channels, 3);
        out = std::move(image);
        g_object_unref(pixbuf);
    }
    gdk_display_close(display);
    return out;
}

std::optional<ScreenRect> find_horizontal_line(const ScreenImage& image, Rgb colour, int min_width, int tolerance) {
    auto near = [&](Rgb p) {
        return std::abs(p.r - colour.r) <= tolerance && std::abs(p.g - colour.g) <= tolerance &&
               std::abs(p.b - colour.b) <= tolerance;
    };
    for (int y = 0; y < image.height; ++y) {
        int run = 0;
        for (int x = 0; x <= image.width; ++x) {
            if (x < image.width && near(image.at(x, y))) {
                ++run;
                continue;
            }
            if (run >= min_width) return ScreenRect{x - run, y, run, 1};
            run = 0;
        }
    }
    return std::nullopt;
}

int pixels_changed(const ScreenImage& before, const ScreenImage& after, ScreenRect where) {
    if (before.width != after.width || before.height != after.height) return -1;
    int changed = 0;
    for (int y = where.y; y < where.y + where.height && y < before.height; ++y)
        for (int x = where.x; x < where.x + where.width && x < before.width; ++x) {
            Rgb a = before.at(x, y), b = after.at(x, y);
            if (a.r != b.r || a.g != b.g || a.b != b.b) ++changed;
        }
    return changed;
}

}  // namespace velto::testing
