#include "platform/linux/display_loss.hpp"

#include <fmt/format.h>
#include <glib.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>

#include "base/log.hpp"
#include "platform/linux/wayland/connection.hpp"
#include "platform/linux/x11/display.hpp"
#include "state/operations_record.hpp"

// Xlib last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace velto::platform::display_loss {

namespace {

// How long the lost-desktop path waits for a report the sync worker is already sending.
constexpr std::chrono::seconds report_wait{5};

struct Watch {
    std::shared_ptr<ops::InFlight> in_flight;
    std::optional<std::filesystem::path> operations_record;
};

// Lives for the rest of the process, as the handlers do.
Watch& the_watch() {
    static Watch watch;
    return watch;
}

spdlog::logger& logger() {
    return log::get(log::target::main);
}

// The display connection broke: the process ends here. Whichever thread got here first reports; any
// other waits for the end.
[[noreturn]] void on_display_lost(std::string_view said) {
    static std::atomic<bool> taken{false};
    if (taken.exchange(true)) {
        for (;;) ::pause();
    }
    const Watch& watch = the_watch();
    const auto gone = probe();
    logger().error("桌面连接已断开：{}（{}），Velto 退出", gone.value_or("显示连接中断"), said);
    if (watch.in_flight) {
        auto record = [&](const oplog::Entry& entry) {
            if (watch.operations_record) oplog::append_or_warn(*watch.operations_record, entry);
        };
        if (watch.in_flight->desktop_lost(report_wait, record))
            logger().info("已将进行中的操作上报为失败：{}", ops::desktop_lost_message);
    }
    log::note_exit_reason("桌面连接已断开");
    log::log_exit(1);
    ::_exit(1);
}

// GTK on Wayland says so in a message, and ends the process right after it. GTK logs structured,
// so its messages reach the writer, not handlers set per domain.
GLogWriterOutput write_log(GLogLevelFlags level, const GLogField* fields, gsize count, gpointer) {
    const char* domain = nullptr;
    const char* message = nullptr;
    for (gsize i = 0; i < count; ++i) {
        if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0) domain = static_cast<const char*>(fields[i].value);
        if (g_strcmp0(fields[i].key, "MESSAGE") == 0 && fields[i].length < 0)
            message = static_cast<const char*>(fields[i].value);
    }
    if (g_strcmp0(domain, "Gdk") == 0 && message != nullptr && says_display_lost(message)) on_display_lost(message);
    return g_log_writer_default(level, fields, count, nullptr);
}

// Any X connection of the process that breaks (GTK's, or one of the worker's) ends here; Xlib would
// otherwise print a line and exit.
int on_x_io_error(Display* display) {
    on_display_lost(fmt::format("X 连接 {} 中断", display != nullptr ? DisplayString(display) : "?"));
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
    the_watch() = Watch{std::move(in_flight), std::move(operations_record)};
    g_log_set_writer_func(write_log, nullptr, nullptr);
    XSetIOErrorHandler(on_x_io_error);
}

}  // namespace velto::platform::display_loss
