#include "platform/linux/gnome/seat_watch.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstring>
#include <thread>

namespace velto::platform::gnome {

namespace {

constexpr std::uint32_t both = WL_SEAT_CAPABILITY_KEYBOARD | WL_SEAT_CAPABILITY_POINTER;

}  // namespace

struct SeatWatch::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    std::optional<std::uint32_t> capabilities;
    bool saw_missing = false;
    wl_keyboard* keyboard = nullptr;
    std::optional<std::string> keymap;

    ~State() {
        if (keyboard) wl_keyboard_destroy(keyboard);
        if (seat) wl_seat_destroy(seat);
        if (registry) wl_registry_destroy(registry);
        if (display) wl_display_disconnect(display);
    }

    static void on_global(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
        auto* state = static_cast<State*>(data);
        if (state->seat != nullptr || std::strcmp(interface, wl_seat_interface.name) != 0) return;
        state->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        wl_seat_add_listener(state->seat, &seat_listener, state);
    }
    static void on_global_remove(void*, wl_registry*, std::uint32_t) {}
    static void on_capabilities(void* data, wl_seat*, std::uint32_t capabilities) {
        auto* state = static_cast<State*>(data);
        state->capabilities = capabilities;
        if ((capabilities & both) != both) state->saw_missing = true;
    }
    static void on_name(void*, wl_seat*, const char*) {}

    static void on_keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
        auto* state = static_cast<State*>(data);
        if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
            void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapped != MAP_FAILED) {
                // The text ends with a NUL that is counted in the size.
                const char* text = static_cast<const char*>(mapped);
                state->keymap = std::string(text, ::strnlen(text, size));
                ::munmap(mapped, size);
            }
        }
        ::close(fd);
    }
    static void on_enter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
    static void on_leave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
    static void on_key(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
    static void on_modifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::uint32_t) {}
    static void on_repeat_info(void*, wl_keyboard*, std::int32_t, std::int32_t) {}

    static constexpr wl_registry_listener registry_listener{on_global, on_global_remove};
    static constexpr wl_keyboard_listener keyboard_listener{on_keymap, on_enter,     on_leave,
                                                            on_key,    on_modifiers, on_repeat_info};
    static constexpr wl_seat_listener seat_listener{on_capabilities, on_name};
};

std::optional<SeatWatch> SeatWatch::connect() {
    auto state = std::make_unique<State>();
    state->display = wl_display_connect(nullptr);
    if (state->display == nullptr) return std::nullopt;
    state->registry = wl_display_get_registry(state->display);
    wl_registry_add_listener(state->registry, &State::registry_listener, state.get());
    // The globals, then the seat's first capabilities.
    if (wl_display_roundtrip(state->display) < 0 || wl_display_roundtrip(state->display) < 0) return std::nullopt;
    if (state->seat == nullptr) return std::nullopt;
    if (!state->capabilities) state->saw_missing = true;
    return SeatWatch(std::move(state));
}

SeatWatch::SeatWatch(std::unique_ptr<State> state) : state_(std::move(state)) {}
SeatWatch::SeatWatch(SeatWatch&&) noexcept = default;
SeatWatch& SeatWatch::operator=(SeatWatch&&) noexcept = default;
SeatWatch::~SeatWatch() = default;

bool SeatWatch::wait_complete(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (wl_display_roundtrip(state_->display) < 0) return false;
        if (state_->capabilities && (*state_->capabilities & both) == both) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool SeatWatch::sync() {
    return wl_display_roundtrip(state_->display) >= 0;
}

std::optional<std::string> SeatWatch::keymap(std::chrono::milliseconds limit) {
    State& s = *state_;
    if (!s.keyboard) {
        if (!wait_complete(limit) && !(s.capabilities && (*s.capabilities & WL_SEAT_CAPABILITY_KEYBOARD)))
            return std::nullopt;
        s.keyboard = wl_seat_get_keyboard(s.seat);
        wl_keyboard_add_listener(s.keyboard, &State::keyboard_listener, &s);
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!s.keymap && std::chrono::steady_clock::now() < deadline)
        if (wl_display_roundtrip(s.display) < 0) break;
    return s.keymap;
}

bool SeatWatch::saw_missing() const {
    return state_->saw_missing;
}

}  // namespace velto::platform::gnome
