#include "platform/linux/wayland/toplevels.hpp"

#include <fmt/format.h>
#include <wayland-client.h>

#include <list>
#include <memory>

#include "platform/linux/wayland/connection.hpp"
#include "wlr-foreign-toplevel-management-unstable-v1-client.h"

namespace velto::platform::wayland {

using app_launch::RunningWindow;

namespace {

struct Handle {
    zwlr_foreign_toplevel_handle_v1* proxy = nullptr;
    std::string title;
    std::string app_id;
    bool closed = false;
};

// The handles announced on one connection; destroyed with it.
struct Listing {
    std::list<Handle> handles;
    ~Listing() {
        for (auto& h : handles) zwlr_foreign_toplevel_handle_v1_destroy(h.proxy);
    }
};

const zwlr_foreign_toplevel_handle_v1_listener handle_listener = {
    .title = [](void* data, zwlr_foreign_toplevel_handle_v1*,
                const char* title) { static_cast<Handle*>(data)->title = title; },
    .app_id = [](void* data, zwlr_foreign_toplevel_handle_v1*,
                 const char* app_id) { static_cast<Handle*>(data)->app_id = app_id; },
    .output_enter = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    .output_leave = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {},
    .state = [](void*, zwlr_foreign_toplevel_handle_v1*, wl_array*) {},
    .done = [](void*, zwlr_foreign_toplevel_handle_v1*) {},
    .closed = [](void* data, zwlr_foreign_toplevel_handle_v1*) { static_cast<Handle*>(data)->closed = true; },
    .parent = [](void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*) {},
};

const zwlr_foreign_toplevel_manager_v1_listener manager_listener = {
    .toplevel =
        [](void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* proxy) {
            auto& handle = static_cast<Listing*>(data)->handles.emplace_back();
            handle.proxy = proxy;
            zwlr_foreign_toplevel_handle_v1_add_listener(proxy, &handle_listener, &handle);
        },
    .finished = [](void*, zwlr_foreign_toplevel_manager_v1*) {},
};

// The windows on a connection: every announcement and each window's first facts take two round trips.
Sentence<void> read_listing(Connection& connection, Listing& listing) {
    auto* manager = connection.foreign_toplevel_manager();
    if (manager == nullptr) return refuse(fmt::format("Wayland 合成器不提供窗口列表（{}）", foreign_toplevel_global));
    zwlr_foreign_toplevel_manager_v1_add_listener(manager, &manager_listener, &listing);
    for (int i = 0; i < 2; ++i)
        if (auto done = connection.roundtrip(); !done) return done;
    return {};
}

std::vector<RunningWindow> windows_of(const Listing& listing, std::vector<const Handle*>* handles = nullptr) {
    std::vector<RunningWindow> out;
    for (const auto& h : listing.handles) {
        if (h.closed) continue;
        out.push_back(running_window(out.size(), h.title, h.app_id));
        if (handles != nullptr) handles->push_back(&h);
    }
    return out;
}

}  // namespace

RunningWindow running_window(std::size_t index, std::string_view title, std::string_view app_id) {
    RunningWindow window;
    window.id = index + 1;
    window.title = std::string(title);
    window.app_name = std::string(app_id);
    if (auto dot = app_id.rfind('.'); dot != std::string_view::npos && dot + 1 < app_id.size())
        window.app_instance = std::string(app_id.substr(dot + 1));
    return window;
}

std::optional<std::size_t> find_again(std::span<const RunningWindow> listing, const RunningWindow& wanted) {
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < listing.size(); ++i) {
        if (listing[i].title != wanted.title || listing[i].app_name != wanted.app_name) continue;
        if (listing[i].id == wanted.id) return i;
        if (!first) first = i;
    }
    return first;
}

Sentence<std::vector<RunningWindow>> list_toplevels() {
    auto connection = Connection::open();
    if (!connection) return std::unexpected(connection.error());
    Listing listing;
    if (auto read = read_listing(*connection, listing); !read) return std::unexpected(read.error());
    return windows_of(listing);
}

bool activate_toplevel(const RunningWindow& window) {
    auto connection = Connection::open();
    if (!connection || connection->seat() == nullptr) return false;
    Listing listing;
    if (!read_listing(*connection, listing)) return false;
    std::vector<const Handle*> handles;
    auto windows = windows_of(listing, &handles);
    auto found = find_again(windows, window);
    if (!found) return false;
    zwlr_foreign_toplevel_handle_v1_activate(handles[*found]->proxy, connection->seat());
    return connection->roundtrip().has_value();
}

}  // namespace velto::platform::wayland
