#include "platform/linux/gnome/output_monitors.hpp"

#include <algorithm>

#include "platform/linux/wayland/connection.hpp"

namespace velto::platform::gnome {

std::vector<MonitorState> monitor_states_of(std::span<const wayland::OutputFacts> outputs) {
    std::vector<MonitorState> states;
    for (const auto& monitor : wayland::monitors_of(outputs)) {
        const auto output =
            std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o.name == monitor.name; });
        double scale = 1.0;
        if (output != outputs.end() && output->pixel_width > 0)
            scale = static_cast<double>(output->pixel_width) / output->width;
        states.push_back(MonitorState{monitor, monitor.name, scale});
    }
    return states;
}

Sentence<std::vector<MonitorState>> output_monitors() {
    auto connection = wayland::Connection::open();
    if (!connection) return std::unexpected(connection.error());
    const auto outputs = connection->outputs();
    auto states = monitor_states_of(outputs);
    if (states.empty()) return refuse("这个 Wayland 桌面没有告诉别的程序它有哪些显示器");
    return states;
}

}  // namespace velto::platform::gnome
