#include "hub_operations.hpp"

#include <span>

#include "test_env.hpp"

namespace velto::testing {

bool operation_finished(const hub_sim::HubSim& sim, const std::string& id, std::chrono::milliseconds limit) {
    return eventually(
        [&] {
            const auto op = sim.operation(id);
            return op && (op->status == "done" || op->status == "failed");
        },
        limit, std::chrono::milliseconds(50));
}

std::string last_message(const hub_sim::HubSim& sim, const std::string& id) {
    const auto op = sim.operation(id);
    return !op || op->history.empty() ? std::string() : op->history.back().message.value_or("");
}

std::optional<imaging::RgbaImage> uploaded_png(const hub_sim::HubSim& sim, const std::string& id) {
    const auto op = sim.operation(id);
    if (!op || op->history.empty() || !op->history.back().attachment) return std::nullopt;
    auto upload = sim.upload((*op->history.back().attachment)["key"].get<std::string>());
    if (!upload) return std::nullopt;
    auto image = imaging::decode_png(
        std::span(reinterpret_cast<const std::uint8_t*>(upload->bytes.data()), upload->bytes.size()));
    if (!image) return std::nullopt;
    return std::move(*image);
}

std::vector<std::string> trail(const hub_sim::HubSim& sim, const std::string& id) {
    std::vector<std::string> out;
    const auto op = sim.operation(id);
    if (!op) return out;
    for (const auto& e : op->history) out.push_back(e.message ? e.status + " " + *e.message : e.status);
    return out;
}

hub_sim::Json continue_with(hub_sim::Json action) {
    return {{"ok", true}, {"status", "continue"}, {"action", std::move(action)}};
}

hub_sim::Json wait_a_second() {
    return continue_with({{"kind", "wait"}, {"seconds", 1}});
}

hub_sim::Json move_to(int x, int y) {
    return {{"kind", "mouse_move"}, {"x", x}, {"y", y}};
}

}  // namespace velto::testing
