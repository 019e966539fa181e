#include "platform/linux/gnome/remote_session.hpp"

#include <thread>

namespace velto::platform::gnome {

namespace {

// How long applications get to bind a keyboard and pointer that are new to the seat.
constexpr auto seat_settle = std::chrono::milliseconds(200);
constexpr auto seat_limit = std::chrono::seconds(2);

}  // namespace

Sentence<void> settle_new_devices(RemoteSession& session, std::optional<SeatWatch>& seat) {
    if (seat && seat->wait_complete(std::chrono::milliseconds(0)) && !seat->saw_missing()) return {};
    if (auto down = session.key(desktop::keys::shift_l, true); !down) return down;
    if (auto up = session.key(desktop::keys::shift_l, false); !up) return up;
    if (auto nudge = session.move_by(1, 0); !nudge) return nudge;
    if (auto back = session.move_by(-1, 0); !back) return back;
    if (seat) seat->wait_complete(seat_limit);
    std::this_thread::sleep_for(seat_settle);
    return {};
}

}  // namespace velto::platform::gnome
