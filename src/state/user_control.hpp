#pragma once
// The user's say over remote control while the client runs: the tray's pause switch, read by the
// worker's sync cycle, the computer-use loop and the executor at their safe points. One value shared
// by the main thread (which flips it) and the worker (which reads it); no lock is needed for a flag.

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

namespace velto::control {

// What an operation stopped by the pause is reported with.
inline constexpr std::string_view paused_message = "已在本机暂停远程操控";
// Told at once when a pause cannot be written to enabled.json (a full disk): it holds in this process,
// and the switch is written at a later tick as soon as it can be.
inline constexpr std::string_view pause_not_saved_alert_text =
    "远程操控已暂停，但这一设置未能保存到本机磁盘。保存成功之前，重新启动 Velto 会恢复远程操控；"
    "Velto 会在能够写入时自动补存。";

class UserControl {
public:
    explicit UserControl(bool enabled = true) : enabled_(enabled) {}
    UserControl(const UserControl&) = delete;
    UserControl& operator=(const UserControl&) = delete;

    bool enabled() const { return enabled_.load(std::memory_order_acquire); }
    void set_enabled(bool enabled) { enabled_.store(enabled, std::memory_order_release); }

    // The sentence that stops remote work while the user has paused it; nothing while enabled.
    std::optional<std::string> stop_reason() const {
        if (enabled()) return std::nullopt;
        return std::string(paused_message);
    }

private:
    std::atomic<bool> enabled_;
};

}  // namespace velto::control
