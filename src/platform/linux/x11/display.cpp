#include "platform/linux/x11/display.hpp"

#include <fmt/format.h>

#include <atomic>
#include <cstdlib>
#include <optional>

// Xlib last: its macros must not reach the headers above. Xlibint declares the wire error record
// and the extension hooks.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

namespace velto::platform::x11 {

struct Connection::Slot {
    std::optional<XErrorEvent> first_error;
};

namespace {

std::atomic<std::uint64_t> opened{0};

// The slot is found through the display's own extension data, keyed by the hook's extension number.
int free_nothing(XExtData*) {
    return 0;  // the slot belongs to the Connection
}

Connection::Slot* slot_of(Display* display, int extension) {
    XEDataObject object;
    object.display = display;
    XExtData* data = XFindOnExtensionList(XEHeadOfExtensionList(object), extension);
    return data != nullptr ? reinterpret_cast<Connection::Slot*>(data->private_data) : nullptr;
}

// Called by Xlib, with the display locked, for an error seen while waiting for a reply (every sync, every
// request with an answer); this connection never reads events, so that is where all its errors surface.
int on_error(Display* display, xError* wire, XExtCodes* codes, int* handled) {
    *handled = 0;
    Connection::Slot* slot = slot_of(display, codes->extension);
    if (slot == nullptr) return 0;  // not ours after all: let the global handler see it
    if (!slot->first_error) {
        XErrorEvent event{};
        event.type = X_Error;
        event.display = display;
        event.resourceid = wire->resourceID;
        event.error_code = wire->errorCode;
        event.request_code = wire->majorCode;
        event.minor_code = wire->minorCode;
        slot->first_error = event;
    }
    return 1;
}

bool attach_hook(Display* display, Connection::Slot* slot) {
    XExtCodes* codes = XAddExtension(display);
    if (codes == nullptr) return false;
    auto* data = static_cast<XExtData*>(Xcalloc(1, sizeof(XExtData)));
    if (data == nullptr) return false;
    data->number = codes->extension;
    data->private_data = reinterpret_cast<XPointer>(slot);
    data->free_private = free_nothing;
    XEDataObject object;
    object.display = display;
    XAddToExtensionList(XEHeadOfExtensionList(object), data);
    XESetError(display, codes->extension, on_error);
    return true;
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

std::uint64_t connections_opened() {
    return opened.load();
}

Sentence<Connection> Connection::open() {
    return open(std::string());
}

Sentence<Connection> Connection::open(const std::string& name) {
    Connection connection;
    connection.slot_ = std::make_unique<Slot>();
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display == nullptr) return refuse(fmt::format("无法连接到 X 显示 {}", name.empty() ? display_name() : name));
    ++opened;
    connection.display_ = std::unique_ptr<Display, Closer>(display, Closer{});
    if (!attach_hook(display, connection.slot_.get())) return refuse("无法为 X 连接设置错误处理");
    return connection;
}

Sentence<void> Connection::take_error() {
    // Only this connection's own thread drives its display, and the hook runs inside its calls.
    std::optional<XErrorEvent> error;
    error.swap(slot_->first_error);
    if (error) return refuse(describe(display_.get(), *error));
    return {};
}

Sentence<void> Connection::sync() {
    XSync(display_.get(), False);
    return take_error();
}

void enable_threads() {
    XInitThreads();
}

std::optional<std::string> display_gone() {
    // A connection of its own, closed at once: opening one fails (never an I/O error) once the server is gone.
    Display* display = XOpenDisplay(nullptr);
    if (display != nullptr) {
        XCloseDisplay(display);
        return std::nullopt;
    }
    return fmt::format("X 显示 {} 已无法连接", display_name());
}

}  // namespace velto::platform::x11
