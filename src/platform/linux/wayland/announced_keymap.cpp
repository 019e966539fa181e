#include "platform/linux/wayland/announced_keymap.hpp"

#include <sys/mman.h>
#include <wayland-client.h>

#include "base/unique_fd.hpp"

namespace velto::platform::wayland {

namespace {

constexpr std::uint32_t keymap_format_xkb_v1 = 1;

// The keymap's text as the compositor shared it, without its terminating NUL.
std::string read_shared_text(int fd, std::uint32_t size) {
    if (size == 0) return {};
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return {};
    std::string text(static_cast<const char*>(mapped), size);
    ::munmap(mapped, size);
    if (auto end = text.find('\0'); end != std::string::npos) text.resize(end);
    return text;
}

}  // namespace

AnnouncedKeymap::AnnouncedKeymap(Connection& connection) : connection_(connection) {}

AnnouncedKeymap::~AnnouncedKeymap() {
    if (keyboard_ == nullptr) return;
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(keyboard_)) >= WL_KEYBOARD_RELEASE_SINCE_VERSION)
        wl_keyboard_release(keyboard_);
    else
        wl_keyboard_destroy(keyboard_);
}

bool AnnouncedKeymap::watch() {
    if (keyboard_ != nullptr) return true;
    if (connection_.seat() == nullptr || !connection_.seat_has_keyboard()) return false;
    static const wl_keyboard_listener listener = {
        .keymap = &AnnouncedKeymap::on_keymap,
        .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
        .leave = [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
        .key = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
        .modifiers = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        std::uint32_t) {},
        .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
    };
    keyboard_ = wl_seat_get_keyboard(connection_.seat());
    if (keyboard_ == nullptr) return false;
    wl_keyboard_add_listener(keyboard_, &listener, this);
    return true;
}

void AnnouncedKeymap::on_keymap(void* data, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t size) {
    auto* self = static_cast<AnnouncedKeymap*>(data);
    UniqueFd owned(fd);
    ++self->heard_;
    self->last_ = format == keymap_format_xkb_v1 ? read_shared_text(owned.get(), size) : std::string();
}

}  // namespace velto::platform::wayland
