#include "platform/linux/gnome/display_state.hpp"

#include <fmt/format.h>

#include <cmath>
#include <map>

#include "platform/linux/glib/glib_ptr.hpp"
#include "platform/linux/gnome/private_bus.hpp"

namespace velto::platform::gnome {

namespace {

constexpr const char* state_type = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})";
// The layout modes: logical monitors sized in logical pixels (mode / scale) or in physical ones.
constexpr std::uint32_t layout_logical = 1;

struct Mode {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The current mode of every connector.
std::map<std::string, Mode> current_modes(GVariant* monitors) {
    std::map<std::string, Mode> out;
    GVariantIter monitor_iter;
    g_variant_iter_init(&monitor_iter, monitors);
    while (GVariant* monitor = g_variant_iter_next_value(&monitor_iter)) {
        glib::VariantPtr owned(monitor);
        const gchar* connector = nullptr;
        g_variant_get_child(monitor, 0, "(&s&s&s&s)", &connector, nullptr, nullptr, nullptr);
        glib::VariantPtr modes(g_variant_get_child_value(monitor, 1));
        GVariantIter mode_iter;
        g_variant_iter_init(&mode_iter, modes.get());
        while (GVariant* mode = g_variant_iter_next_value(&mode_iter)) {
            glib::VariantPtr owned_mode(mode);
            Mode size;
            g_variant_get_child(mode, 1, "i", &size.width);
            g_variant_get_child(mode, 2, "i", &size.height);
            glib::VariantPtr properties(g_variant_get_child_value(mode, 6));
            gboolean current = FALSE;
            if (g_variant_lookup(properties.get(), "is-current", "b", &current) && current) out[connector] = size;
        }
    }
    return out;
}

}  // namespace

Sentence<std::vector<MonitorState>> parse_current_state(GVariant* state) {
    if (state == nullptr || !g_variant_is_of_type(state, G_VARIANT_TYPE(state_type)))
        return refuse("桌面返回的显示器信息格式不对");

    glib::VariantPtr monitors(g_variant_get_child_value(state, 1));
    glib::VariantPtr logical(g_variant_get_child_value(state, 2));
    glib::VariantPtr properties(g_variant_get_child_value(state, 3));
    // The compositor's default, when it does not say, is the logical layout.
    std::uint32_t layout_mode = layout_logical;
    g_variant_lookup(properties.get(), "layout-mode", "u", &layout_mode);
    const auto modes = current_modes(monitors.get());

    std::vector<MonitorState> out;
    GVariantIter iter;
    g_variant_iter_init(&iter, logical.get());
    while (GVariant* entry = g_variant_iter_next_value(&iter)) {
        glib::VariantPtr owned(entry);
        std::int32_t x = 0, y = 0;
        double scale = 1.0;
        std::uint32_t transform = 0;
        gboolean primary = FALSE;
        g_variant_get_child(entry, 0, "i", &x);
        g_variant_get_child(entry, 1, "i", &y);
        g_variant_get_child(entry, 2, "d", &scale);
        g_variant_get_child(entry, 3, "u", &transform);
        g_variant_get_child(entry, 4, "b", &primary);
        glib::VariantPtr specs(g_variant_get_child_value(entry, 5));
        // A mirrored logical monitor shows one picture on several connectors: the first one is recorded.
        if (g_variant_n_children(specs.get()) == 0) continue;
        const gchar* connector = nullptr;
        g_variant_get_child(specs.get(), 0, "(&s&s&s&s)", &connector, nullptr, nullptr, nullptr);
        auto mode = modes.find(connector);
        if (mode == modes.end()) continue;  // a connector without a current mode shows nothing

        double width = mode->second.width, height = mode->second.height;
        // Rotated by 90 or 270 degrees (flipped or not): width and height trade places.
        if (transform % 2 == 1) std::swap(width, height);
        double stream_scale = 1.0;
        if (layout_mode == layout_logical && scale > 0) {
            width = std::round(width / scale);
            height = std::round(height / scale);
            stream_scale = scale;
        }
        out.push_back(MonitorState{desktop::Monitor{connector, x, y, static_cast<std::uint32_t>(width),
                                                    static_cast<std::uint32_t>(height), primary != FALSE},
                                   connector, stream_scale});
    }
    if (out.empty()) return refuse("桌面没有报告任何显示器");
    return out;
}

Sentence<std::vector<MonitorState>> current_monitors() {
    GError* raw = nullptr;
    glib::ObjectPtr<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw));
    glib::ErrorPtr error(raw);
    if (!bus) return refuse(fmt::format("无法连接桌面会话的消息总线（{}）", dbus_error_message(error.get())));
    raw = nullptr;
    glib::VariantPtr state(g_dbus_connection_call_sync(bus.get(), "org.gnome.Mutter.DisplayConfig",
                                                       "/org/gnome/Mutter/DisplayConfig",
                                                       "org.gnome.Mutter.DisplayConfig", "GetCurrentState", nullptr,
                                                       nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw));
    error.reset(raw);
    if (!state) {
        return refuse(fmt::format("桌面没有给出显示器信息（{}）", dbus_error_message(error.get())));
    }
    return parse_current_state(state.get());
}

}  // namespace velto::platform::gnome
