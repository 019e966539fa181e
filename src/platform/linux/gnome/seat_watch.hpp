#pragma once
// Watches the compositor's seat as any Wayland client sees it. A remote-desktop session adds a
// virtual keyboard and pointer to the seat; on a seat that had none (no physical devices), every
// application must first bind the new devices, and events sent before that are lost to it.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace velto::platform::gnome {

class SeatWatch {
public:
    // Connects to the session's Wayland display; nullopt without one.
    static std::optional<SeatWatch> connect();

    SeatWatch(SeatWatch&&) noexcept;
    SeatWatch& operator=(SeatWatch&&) noexcept;
    ~SeatWatch();

    // Waits until the seat has a keyboard and a pointer; false when the time ran out.
    bool wait_complete(std::chrono::milliseconds limit);
    // Waits until the compositor has handled every request that had reached it from any application
    // (one round trip: it handles all the applications whose requests are waiting before it answers);
    // false when the connection failed.
    bool sync();
    // Whether the seat lacked a keyboard or a pointer at some time since the watch began.
    bool saw_missing() const;
    // The keyboard's keymap (XKB text) as applications receive it; nullopt without a keyboard.
    std::optional<std::string> keymap(std::chrono::milliseconds limit);

private:
    struct State;
    explicit SeatWatch(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velto::platform::gnome
