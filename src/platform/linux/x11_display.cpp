#include "platform/linux/x11_display.hpp"

#include <X11/Xlib.h>
#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

namespace velto::platform::x11 {

struct Connection::Slot {
    std::optional<XErrorEvent> first_error;
};

namespace {

// Errors of our own connections go to their slot; every other display keeps the handler it had
// (GDK installs one for its display), so this never takes over another part of the process.
std::mutex registry_mutex;
std::map<Display*, Connection::Slot*>& registry() {
    static std::map<Display*, Connection::Slot*> slots;
    return slots;
}
std::atomic<XErrorHandler> previous_handler{nullptr};

int on_x_error(Display* display, XErrorEvent* event) {
    {
        std::lock_guard lock(registry_mutex);
        auto it = registry().find(display);
        if (it != registry().end()) {
            if (!it->second->first_error) it->second->first_error = *event;
            return 0;
        }
    }
    XErrorHandler previous = previous_handler.load();
    return previous != nullptr ? previous(display, event) : 0;
}

void install_handler() {
    XErrorHandler old = XSetErrorHandler(on_x_error);
    if (old != on_x_error) previous_handler.store(old);
}

std::string describe(Display* display, const XErrorEvent& event) {
    char text[256] = {};
    XGetErrorText(display, event.error_code, text, sizeof text);
    return fmt::format("X 服务器拒绝了请求（{}，请求 {}.{}）", text, static_cast<int>(event.request_code),
                       static_cast<int>(event.minor_code));
}

}  // namespace

void Connection::Closer::operator()(Display* display) const {
    XCloseDisplay(display);
    // Another thread may have opened a display at the freed address and registered it meanwhile.
    std::lock_guard lock(registry_mutex);
    if (auto it = registry().find(display); it != registry().end() && it->second == slot) registry().erase(it);
}

Connection::~Connection() = default;
Connection::Connection(Connection&&) noexcept = default;
Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        display_.reset();  // close before our slot goes: closing may still report into it
        slot_ = std::move(other.slot_);
        display_ = std::move(other.display_);
    }
    return *this;
}

unsigned long Connection::root() const {
    return DefaultRootWindow(display_.get());
}

std::string display_name() {
    const char* name = std::getenv("DISPLAY");
    return (name != nullptr && *name != '\0') ? std::string(name) : std::string("(未设置)");
}

Sentence<Connection> Connection::open() {
    Connection connection;
    connection.slot_ = std::make_unique<Slot>();
    install_handler();
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return refuse(fmt::format("无法连接到 X 显示 {}", display_name()));
    {
        std::lock_guard lock(registry_mutex);
        registry()[display] = connection.slot_.get();
    }
    connection.display_ = std::unique_ptr<Display, Closer>(display, Closer{connection.slot_.get()});
    return connection;
}

Sentence<void> Connection::take_error() {
    std::optional<XErrorEvent> error;
    {
        std::lock_guard lock(registry_mutex);
        error.swap(slot_->first_error);
    }
    if (error) return refuse(describe(display_.get(), *error));
    return {};
}

Sentence<void> Connection::sync() {
    XSync(display_.get(), False);
    return take_error();
}

}  // namespace velto::platform::x11
