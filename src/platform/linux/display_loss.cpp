#include "platform/linux/display_loss.hpp"

#include <glib.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>

#include "base/log.hpp"
#include "platform/linux/wayland/connection.hpp"
#include "platform/linux/x11/display.hpp"
#include "state/operations_record.hpp"

namespace velto::platform::display_loss {

namespace {

// How long the lost-desktop path waits for a report the sync worker is already sending.
constexpr std::chrono::seconds report_wait{5};

struct Watch {
    std::shared_ptr<ops::InFlight> in_flight;
    std::optional<std::filesystem::path> operations_record;
};

spdlog::logger& logger() {
    return log::get(log::target::main);
}

// GTK's display connection broke: it ends the process as soon as this returns. Whichever thread got
// here first reports; any other waits for the end.
[[noreturn]] void on_display_lost(const Watch& watch, std::string_view said) {
    static std::atomic<bool> taken{false};
    if (taken.exchange(true)) {
        for (;;) ::pause();
    }
    const auto gone = probe();
    logger().error("桌面连接已断开：{}（{}），Velto 退出", gone.value_or("显示连接中断"), said);
    if (watch.in_flight) {
        auto record = [&](const oplog::Entry& entry) {
            if (watch.operations_record) oplog::append_or_warn(*watch.operations_record, entry);
        };
        if (watch.in_flight->desktop_lost(report_wait, record))
            logger().info("已将进行中的操作上报为失败：{}", ops::desktop_lost_message);
    }
    ::_exit(1);
}

void on_gdk_message(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
    if (message != nullptr && says_display_lost(message)) on_display_lost(*static_cast<const Watch*>(data), message);
    g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

std::optional<std::string> probe() {
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if (wayland != nullptr && *wayland != '\0') return platform::wayland::compositor_gone();
    return platform::x11::display_gone();
}

bool says_display_lost(std::string_view message) {
    // GDK's own words before it ends the process, on X11 and on Wayland.
    constexpr std::array<std::string_view, 6> signs = {
        "lost its connection to the display", "Fatal IO error",
        "Error reading events from display",  "Lost connection to Wayland compositor",
        "dispatching to Wayland display",     "Error flushing display"};
    for (auto sign : signs)
        if (message.find(sign) != std::string_view::npos) return true;
    return false;
}

void watch(std::shared_ptr<ops::InFlight> in_flight, std::optional<std::filesystem::path> operations_record) {
    // Lives for the rest of the process, as the handler does.
    static Watch watch;
    watch = Watch{std::move(in_flight), std::move(operations_record)};
    g_log_set_handler("Gdk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_MESSAGE | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                      on_gdk_message, &watch);
}

}  // namespace velto::platform::display_loss
