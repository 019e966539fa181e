#include "platform/linux/gtk/tray_icon_file.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <span>
#include <string>

#include "base/files.hpp"
#include "frontend/activity_mark.hpp"
#include "frontend/app_icon.hpp"
#include "imaging/image.hpp"
#include "platform/linux/glib/glib_ptr.hpp"
#include "platform/linux/gtk/indicator.hpp"
#include "state/paths.hpp"

namespace velto::gtk {

namespace {

// Writes the image as "<name>.png" in the folder, privately; errors already in the caller's context.
Result<void> write_icon(imaging::RgbaImage& image, const std::filesystem::path& dir, const char* name) {
    glib::ObjectPtr<GdkPixbuf> pixbuf(
        gdk_pixbuf_new_from_data(image.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
                                 static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr));
    if (!pixbuf) return fail(Error("图标格式无效", Error("像素数据无法使用")));
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* raw = nullptr;
    if (!gdk_pixbuf_save_to_buffer(pixbuf.get(), &buffer, &size, "png", &raw, nullptr)) {
        glib::ErrorPtr error(raw);
        return fail(Error("图标格式无效", Error(error ? error->message : "无法写入图标")));
    }
    glib::CharPtr bytes(buffer);
    auto path = dir / (std::string(name) + ".png");
    if (auto written = files::write_private_file(path, std::string_view(bytes.get(), size)); !written)
        return fail(Error("无法写入托盘图标文件 " + path.string(), written.error()));
    return {};
}

}  // namespace

Result<std::filesystem::path> prepare_tray_icon() {
    auto png = frontend::app_icon_png();
    auto decoded = imaging::decode_png(std::span<const std::uint8_t>(png.data(), png.size()));
    if (!decoded) return fail(Error(decoded.error()).context("无法加载托盘图标"));

    auto data_dir = paths::app_data_local_dir();
    if (!data_dir) return fail(Error("找不到本机数据目录").context("无法加载托盘图标"));
    auto icon_dir = *data_dir / "tray";
    auto marked = frontend::with_activity_mark(*decoded);
    if (auto written = write_icon(*decoded, icon_dir, tray_icon_name); !written)
        return fail(written.error().context("无法加载托盘图标"));
    if (auto written = write_icon(marked, icon_dir, tray_icon_in_use_name); !written)
        return fail(written.error().context("无法加载托盘图标"));
    return icon_dir;
}

}  // namespace velto::gtk
