#pragma once
// One private connection to a Wayland compositor: its globals, the seat, shared memory, the outputs
// with their place in the layout, and the wlroots managers the backend drives. Every wait on the
// compositor is bounded, so a compositor that stops answering turns into a sentence, not a hang.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/linux/wayland/layout.hpp"

struct wl_display;
struct wl_seat;
struct wl_shm;
struct wl_output;
struct zwlr_virtual_pointer_manager_v1;
struct zwp_virtual_keyboard_manager_v1;
struct zwlr_screencopy_manager_v1;
struct zwlr_foreign_toplevel_manager_v1;

namespace velto::platform::wayland {

// One global the compositor announced.
struct Global {
    std::uint32_t name = 0;
    std::string interface;
    std::uint32_t version = 0;
};

// The interface names of the globals the wlroots backend needs.
inline constexpr std::string_view virtual_pointer_global = "zwlr_virtual_pointer_manager_v1";
inline constexpr std::string_view virtual_keyboard_global = "zwp_virtual_keyboard_manager_v1";
inline constexpr std::string_view screencopy_global = "zwlr_screencopy_manager_v1";
inline constexpr std::string_view foreign_toplevel_global = "zwlr_foreign_toplevel_manager_v1";
inline constexpr std::string_view xdg_output_global = "zxdg_output_manager_v1";

// How long one wait on the compositor may take.
inline constexpr auto reply_limit = std::chrono::milliseconds(3000);

// The socket the connection would use, for messages ("wayland-0" when WAYLAND_DISPLAY is unset).
std::string display_name();

// Why the compositor of WAYLAND_DISPLAY can no longer be reached (it has stopped, the session has
// ended); nothing while a connection can be made.
std::optional<std::string> compositor_gone();

class Connection {
public:
    // Connects to WAYLAND_DISPLAY, reads the globals and binds the seat, shared memory, the outputs
    // (with their layout through xdg-output) and those input and screen-copy managers that are offered.
    static Sentence<Connection> open();

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    wl_display* display() const;
    const std::vector<Global>& globals() const;
    bool offers(std::string_view interface) const;

    wl_seat* seat() const;
    // Whether the seat has a keyboard now, as the compositor last announced its capabilities. A seat
    // whose only keyboards are virtual ones has none between them.
    bool seat_has_keyboard() const;
    // How many times the seat has gained a keyboard (a pointer) it lacked, as announced to this
    // connection. Each time, every window has to ask for a keyboard (pointer) object anew before keys
    // (pointer events) can reach it.
    std::size_t keyboard_arrivals() const;
    std::size_t pointer_arrivals() const;
    wl_shm* shm() const;
    zwlr_virtual_pointer_manager_v1* virtual_pointer_manager() const;
    zwp_virtual_keyboard_manager_v1* virtual_keyboard_manager() const;
    zwlr_screencopy_manager_v1* screencopy_manager() const;
    // Bound on first need: binding it makes the compositor announce every window to this connection.
    zwlr_foreign_toplevel_manager_v1* foreign_toplevel_manager();

    // The outputs in the order the compositor announced them, with their layout facts.
    std::vector<OutputFacts> outputs() const;
    // The proxy of the output of that name, if it is still there.
    wl_output* output_proxy(std::string_view name) const;

    // Sends what is queued and waits until the compositor has handled it (and sent its answers).
    Sentence<void> roundtrip(std::chrono::milliseconds limit = reply_limit);
    // Dispatches events until `done` holds, the limit passes (a sentence) or the connection fails.
    Sentence<void> dispatch_until(const std::function<bool()>& done, std::chrono::milliseconds limit = reply_limit);
    // Sends what is queued without waiting.
    Sentence<void> flush();

    // The connection's failure as a sentence (a protocol error names the interface), or nothing.
    std::optional<std::string> failure() const;

    struct State;

private:
    explicit Connection(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// The interface names the compositor announces, from a short connection of its own; the reason when
// no compositor answers.
Sentence<std::vector<std::string>> list_global_interfaces();

}  // namespace velto::platform::wayland
