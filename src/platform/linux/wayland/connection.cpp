#include "platform/linux/wayland/connection.hpp"

#include <fmt/format.h>
#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/system_reason.hpp"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client.h"
#include "wlr-screencopy-unstable-v1-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"
#include "xdg-output-unstable-v1-client.h"

namespace velto::platform::wayland {

namespace {

using Clock = std::chrono::steady_clock;

// The highest versions whose events this code handles.
constexpr std::uint32_t seat_version = 5;
constexpr std::uint32_t output_version = 4;
constexpr std::uint32_t xdg_output_version = 3;
constexpr std::uint32_t virtual_pointer_version = 2;
constexpr std::uint32_t screencopy_version = 3;
constexpr std::uint32_t foreign_toplevel_version = 3;

struct OutputSlot {
    std::uint32_t global = 0;
    wl_output* proxy = nullptr;
    zxdg_output_v1* xdg = nullptr;
    OutputFacts facts;
    std::string wl_name;  // from wl_output v4, when xdg-output names none
};

std::string errno_text(int code) {
    return code != 0 ? system_reason::of_errno(code) : std::string("连接已断开");
}

}  // namespace

std::string display_name() {
    const char* name = std::getenv("WAYLAND_DISPLAY");
    return name != nullptr && *name != '\0' ? std::string(name) : std::string("wayland-0");
}

struct Connection::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    std::vector<Global> globals;
    wl_seat* seat = nullptr;
    std::optional<std::uint32_t> seat_capabilities;  // none announced yet
    std::size_t keyboard_arrivals = 0;
    std::size_t pointer_arrivals = 0;
    wl_shm* shm = nullptr;
    zxdg_output_manager_v1* xdg_outputs = nullptr;
    zwlr_virtual_pointer_manager_v1* pointers = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboards = nullptr;
    zwlr_screencopy_manager_v1* screencopy = nullptr;
    zwlr_foreign_toplevel_manager_v1* toplevels = nullptr;
    std::vector<std::unique_ptr<OutputSlot>> outputs;

    ~State() {
        for (auto& o : outputs) release(*o);
        if (toplevels != nullptr) {
            // The manager has no destructor request: stop asks the compositor to end its announcements.
            zwlr_foreign_toplevel_manager_v1_stop(toplevels);
            zwlr_foreign_toplevel_manager_v1_destroy(toplevels);
        }
        if (screencopy != nullptr) zwlr_screencopy_manager_v1_destroy(screencopy);
        if (keyboards != nullptr) zwp_virtual_keyboard_manager_v1_destroy(keyboards);
        if (pointers != nullptr) zwlr_virtual_pointer_manager_v1_destroy(pointers);
        if (xdg_outputs != nullptr) zxdg_output_manager_v1_destroy(xdg_outputs);
        if (shm != nullptr) wl_shm_destroy(shm);
        if (seat != nullptr) {
            if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(seat)) >= WL_SEAT_RELEASE_SINCE_VERSION)
                wl_seat_release(seat);
            else
                wl_seat_destroy(seat);
        }
        if (registry != nullptr) wl_registry_destroy(registry);
        if (display != nullptr) {
            wl_display_flush(display);
            wl_display_disconnect(display);
        }
    }

    static void release(OutputSlot& o) {
        if (o.xdg != nullptr) zxdg_output_v1_destroy(o.xdg);
        if (o.proxy != nullptr) {
            if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(o.proxy)) >= WL_OUTPUT_RELEASE_SINCE_VERSION)
                wl_output_release(o.proxy);
            else
                wl_output_destroy(o.proxy);
        }
        o.xdg = nullptr;
        o.proxy = nullptr;
    }

    template <class T>
    T* bind(std::uint32_t name, const wl_interface* interface, std::uint32_t offered, std::uint32_t wanted) {
        return static_cast<T*>(wl_registry_bind(registry, name, interface, std::min(offered, wanted)));
    }

    void watch_xdg(OutputSlot& o) {
        if (xdg_outputs == nullptr || o.xdg != nullptr) return;
        o.xdg = zxdg_output_manager_v1_get_xdg_output(xdg_outputs, o.proxy);
        zxdg_output_v1_add_listener(o.xdg, &xdg_output_listener, &o);
    }

    void announce(std::uint32_t name, const char* interface, std::uint32_t version) {
        globals.push_back(Global{name, interface, version});
        std::string_view i(interface);
        if (i == wl_seat_interface.name && seat == nullptr) {
            seat = bind<wl_seat>(name, &wl_seat_interface, version, seat_version);
            wl_seat_add_listener(seat, &seat_listener, this);
        } else if (i == wl_shm_interface.name && shm == nullptr) {
            shm = bind<wl_shm>(name, &wl_shm_interface, version, 1);
        } else if (i == wl_output_interface.name) {
            auto slot = std::make_unique<OutputSlot>();
            slot->global = name;
            slot->proxy = bind<wl_output>(name, &wl_output_interface, version, output_version);
            wl_output_add_listener(slot->proxy, &output_listener, slot.get());
            watch_xdg(*slot);
            outputs.push_back(std::move(slot));
        } else if (i == xdg_output_global && xdg_outputs == nullptr) {
            xdg_outputs =
                bind<zxdg_output_manager_v1>(name, &zxdg_output_manager_v1_interface, version, xdg_output_version);
            for (auto& o : outputs) watch_xdg(*o);
        } else if (i == virtual_pointer_global && pointers == nullptr) {
            pointers = bind<zwlr_virtual_pointer_manager_v1>(name, &zwlr_virtual_pointer_manager_v1_interface, version,
                                                             virtual_pointer_version);
        } else if (i == virtual_keyboard_global && keyboards == nullptr) {
            keyboards =
                bind<zwp_virtual_keyboard_manager_v1>(name, &zwp_virtual_keyboard_manager_v1_interface, version, 1);
        } else if (i == screencopy_global && screencopy == nullptr) {
            screencopy = bind<zwlr_screencopy_manager_v1>(name, &zwlr_screencopy_manager_v1_interface, version,
                                                          screencopy_version);
        }
    }

    void remove(std::uint32_t name) {
        std::erase_if(globals, [&](const Global& g) { return g.name == name; });
        std::erase_if(outputs, [&](const std::unique_ptr<OutputSlot>& o) {
            if (o->global != name) return false;
            release(*o);
            return true;
        });
    }

    static const wl_registry_listener registry_listener;
    static const wl_seat_listener seat_listener;
    static const wl_output_listener output_listener;
    static const zxdg_output_v1_listener xdg_output_listener;
};

const wl_registry_listener Connection::State::registry_listener = {
    .global = [](void* data, wl_registry*, std::uint32_t name, const char* interface,
                 std::uint32_t version) { static_cast<State*>(data)->announce(name, interface, version); },
    .global_remove = [](void* data, wl_registry*, std::uint32_t name) { static_cast<State*>(data)->remove(name); },
};

const wl_seat_listener Connection::State::seat_listener = {
    .capabilities =
        [](void* data, wl_seat*, std::uint32_t capabilities) {
            auto* state = static_cast<State*>(data);
            // The first announcement is where this connection starts, not an arrival.
            if (auto before = state->seat_capabilities) {
                auto arrived = [&](std::uint32_t bit) { return (*before & bit) == 0 && (capabilities & bit) != 0; };
                if (arrived(WL_SEAT_CAPABILITY_KEYBOARD)) ++state->keyboard_arrivals;
                if (arrived(WL_SEAT_CAPABILITY_POINTER)) ++state->pointer_arrivals;
            }
            state->seat_capabilities = capabilities;
        },
    .name = [](void*, wl_seat*, const char*) {},
};

const wl_output_listener Connection::State::output_listener = {
    .geometry =
        [](void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t, std::int32_t, std::int32_t,
           const char*, const char*, std::int32_t) {
            // The layout position; xdg-output's logical position replaces it when offered.
            auto* o = static_cast<OutputSlot*>(data);
            if (o->xdg == nullptr) o->facts.x = x, o->facts.y = y;
        },
    .mode =
        [](void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height, std::int32_t) {
            auto* o = static_cast<OutputSlot*>(data);
            if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
            o->facts.pixel_width = width;
            o->facts.pixel_height = height;
            if (o->xdg == nullptr) o->facts.width = width, o->facts.height = height;
        },
    .done = [](void*, wl_output*) {},
    .scale = [](void*, wl_output*, std::int32_t) {},
    .name =
        [](void* data, wl_output*, const char* name) {
            auto* o = static_cast<OutputSlot*>(data);
            o->wl_name = name;
            if (o->facts.name.empty()) o->facts.name = name;
        },
    .description = [](void*, wl_output*, const char*) {},
};

const zxdg_output_v1_listener Connection::State::xdg_output_listener = {
    .logical_position =
        [](void* data, zxdg_output_v1*, std::int32_t x, std::int32_t y) {
            auto* o = static_cast<OutputSlot*>(data);
            o->facts.x = x;
            o->facts.y = y;
        },
    .logical_size =
        [](void* data, zxdg_output_v1*, std::int32_t width, std::int32_t height) {
            auto* o = static_cast<OutputSlot*>(data);
            o->facts.width = width;
            o->facts.height = height;
        },
    .done = [](void*, zxdg_output_v1*) {},
    .name = [](void* data, zxdg_output_v1*, const char* name) { static_cast<OutputSlot*>(data)->facts.name = name; },
    .description = [](void*, zxdg_output_v1*, const char*) {},
};

Connection::Connection(std::unique_ptr<State> state) : state_(std::move(state)) {}
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Sentence<Connection> Connection::open() {
    auto state = std::make_unique<State>();
    state->display = wl_display_connect(nullptr);
    if (state->display == nullptr)
        return refuse(fmt::format("无法连接 Wayland 显示 {}：{}", display_name(), errno_text(errno)));
    state->registry = wl_display_get_registry(state->display);
    wl_registry_add_listener(state->registry, &State::registry_listener, state.get());
    Connection connection(std::move(state));
    // The globals, then the first events of what was bound (output modes and layout positions).
    for (int i = 0; i < 2; ++i)
        if (auto done = connection.roundtrip(); !done) return std::unexpected(done.error());
    return connection;
}

wl_display* Connection::display() const {
    return state_->display;
}
const std::vector<Global>& Connection::globals() const {
    return state_->globals;
}
bool Connection::offers(std::string_view interface) const {
    return std::any_of(state_->globals.begin(), state_->globals.end(),
                       [&](const Global& g) { return g.interface == interface; });
}
wl_seat* Connection::seat() const {
    return state_->seat;
}
wl_shm* Connection::shm() const {
    return state_->shm;
}
bool Connection::seat_has_keyboard() const {
    return (state_->seat_capabilities.value_or(0) & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
}
std::size_t Connection::keyboard_arrivals() const {
    return state_->keyboard_arrivals;
}
std::size_t Connection::pointer_arrivals() const {
    return state_->pointer_arrivals;
}
zwlr_virtual_pointer_manager_v1* Connection::virtual_pointer_manager() const {
    return state_->pointers;
}
zwp_virtual_keyboard_manager_v1* Connection::virtual_keyboard_manager() const {
    return state_->keyboards;
}
zwlr_screencopy_manager_v1* Connection::screencopy_manager() const {
    return state_->screencopy;
}
zwlr_foreign_toplevel_manager_v1* Connection::foreign_toplevel_manager() {
    if (state_->toplevels != nullptr) return state_->toplevels;
    for (const auto& g : state_->globals)
        if (g.interface == foreign_toplevel_global) {
            state_->toplevels = state_->bind<zwlr_foreign_toplevel_manager_v1>(
                g.name, &zwlr_foreign_toplevel_manager_v1_interface, g.version, foreign_toplevel_version);
            break;
        }
    return state_->toplevels;
}

std::vector<OutputFacts> Connection::outputs() const {
    std::vector<OutputFacts> out;
    for (const auto& o : state_->outputs) out.push_back(o->facts);
    return out;
}

wl_output* Connection::output_proxy(std::string_view name) const {
    for (const auto& o : state_->outputs)
        if (o->facts.name == name) return o->proxy;
    return nullptr;
}

std::optional<std::string> Connection::failure() const {
    int code = wl_display_get_error(state_->display);
    if (code == 0) return std::nullopt;
    if (code == EPROTO) {
        const wl_interface* interface = nullptr;
        std::uint32_t id = 0;
        std::uint32_t protocol_code = wl_display_get_protocol_error(state_->display, &interface, &id);
        return fmt::format("Wayland 合成器报告协议错误（{} 错误 {}）", interface != nullptr ? interface->name : "?",
                           protocol_code);
    }
    return fmt::format("与 Wayland 合成器的连接出错：{}", errno_text(code));
}

Sentence<void> Connection::flush() {
    if (wl_display_flush(state_->display) < 0 && errno != EAGAIN)
        return refuse(failure().value_or("无法向 Wayland 合成器发送请求"));
    return {};
}

Sentence<void> Connection::dispatch_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    wl_display* d = state_->display;
    const auto deadline = Clock::now() + limit;
    auto broken = [&] { return refuse(failure().value_or("与 Wayland 合成器的连接出错")); };
    for (;;) {
        if (wl_display_dispatch_pending(d) < 0) return broken();
        if (done()) return {};
        while (wl_display_prepare_read(d) != 0)
            if (wl_display_dispatch_pending(d) < 0) return broken();
        if (done()) {
            wl_display_cancel_read(d);
            return {};
        }
        if (wl_display_flush(d) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(d);
            return broken();
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            wl_display_cancel_read(d);
            return refuse(fmt::format("Wayland 合成器 {} 没有在 {} 毫秒内应答", display_name(), limit.count()));
        }
        pollfd fd{wl_display_get_fd(d), POLLIN, 0};
        int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) {
            wl_display_cancel_read(d);
            return refuse(fmt::format("等待 Wayland 合成器时出错：{}", errno_text(errno)));
        }
        if (ready > 0) {
            if (wl_display_read_events(d) < 0) return broken();
        } else {
            wl_display_cancel_read(d);
        }
    }
}

Sentence<void> Connection::roundtrip(std::chrono::milliseconds limit) {
    bool answered = false;
    static const wl_callback_listener listener = {
        .done = [](void* data, wl_callback*, std::uint32_t) { *static_cast<bool*>(data) = true; },
    };
    wl_callback* callback = wl_display_sync(state_->display);
    if (callback == nullptr) return refuse(failure().value_or("无法向 Wayland 合成器发送请求"));
    wl_callback_add_listener(callback, &listener, &answered);
    auto waited = dispatch_until([&] { return answered; }, limit);
    // Destroyed before `answered` goes out of scope: a late answer then reaches no one.
    wl_callback_destroy(callback);
    return waited;
}

Sentence<std::vector<std::string>> list_global_interfaces() {
    auto connection = Connection::open();
    if (!connection) return std::unexpected(connection.error());
    std::vector<std::string> names;
    for (const auto& g : connection->globals()) names.push_back(g.interface);
    return names;
}

std::optional<std::string> compositor_gone() {
    if (wl_display* display = wl_display_connect(nullptr)) {
        wl_display_disconnect(display);
        return std::nullopt;
    }
    return fmt::format("Wayland 合成器 {} 已无法连接", display_name());
}

}  // namespace velto::platform::wayland
