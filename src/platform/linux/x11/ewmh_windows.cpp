#include "platform/linux/x11/ewmh_windows.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "base/text.hpp"
#include "platform/linux/x11/display.hpp"

namespace velto::platform {

namespace {

struct XFreeDeleter {
    void operator()(void* data) const {
        if (data != nullptr) XFree(data);
    }
};
template <class T>
using XPtr = std::unique_ptr<T, XFreeDeleter>;

constexpr long max_property_words = 1L << 22;

Atom atom(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

// A property's items when it has the expected type and item size; none otherwise.
struct Property {
    XPtr<unsigned char> data;
    unsigned long count = 0;
};
std::optional<Property> read_property(Display* display, Window window, Atom property, Atom type, int format) {
    Atom actual_type = None;
    int actual_format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* raw = nullptr;
    if (XGetWindowProperty(display, window, property, 0, max_property_words, False, type, &actual_type, &actual_format,
                           &count, &remaining, &raw) != Success)
        return std::nullopt;
    XPtr<unsigned char> data(raw);
    if (actual_type != type || actual_format != format || !data) return std::nullopt;
    return Property{std::move(data), count};
}

// A property of 32-bit items (windows, atoms).
std::optional<std::vector<unsigned long>> id_list(Display* display, Window window, Atom property, Atom type) {
    auto read = read_property(display, window, property, type, 32);
    if (!read) return std::nullopt;
    // Xlib hands 32-bit items over as longs.
    const auto* items = reinterpret_cast<const unsigned long*>(read->data.get());
    return std::vector<unsigned long>(items, items + read->count);
}

std::string utf8_property(Display* display, Window window, Atom property) {
    auto read = read_property(display, window, property, atom(display, "UTF8_STRING"), 8);
    if (!read) return {};
    return text::to_valid_utf8(std::string_view(reinterpret_cast<const char*>(read->data.get()), read->count));
}

// ICCCM strings are Latin-1; some programs put UTF-8 there anyway, which is kept as it is.
std::string latin1_or_utf8(std::string_view bytes) {
    if (text::is_valid_utf8(bytes)) return std::string(bytes);
    std::string out;
    for (unsigned char c : bytes) text::append_utf8(out, c);
    return out;
}

std::string legacy_name(Display* display, Window window) {
    XTextProperty property{};
    if (XGetWMName(display, window, &property) == 0 || property.value == nullptr) return {};
    XPtr<unsigned char> value(property.value);
    std::string_view bytes(reinterpret_cast<const char*>(property.value), property.nitems);
    if (property.encoding == XA_STRING) return latin1_or_utf8(bytes);
    if (property.format == 8 && property.encoding != atom(display, "COMPOUND_TEXT")) return text::to_valid_utf8(bytes);
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display, &property, &list, &count) < Success || list == nullptr)
        return text::to_valid_utf8(bytes);
    std::string joined;
    for (int i = 0; i < count; ++i) joined += list[i];
    XFreeStringList(list);
    return text::to_valid_utf8(joined);
}

std::string window_title(Display* display, Window window) {
    std::string title = utf8_property(display, window, atom(display, "_NET_WM_NAME"));
    return title.empty() ? legacy_name(display, window) : title;
}

bool is_desktop_or_dock(Display* display, Window window) {
    auto types = id_list(display, window, atom(display, "_NET_WM_WINDOW_TYPE"), XA_ATOM);
    if (!types) return false;
    Atom desktop = atom(display, "_NET_WM_WINDOW_TYPE_DESKTOP");
    Atom dock = atom(display, "_NET_WM_WINDOW_TYPE_DOCK");
    return std::any_of(types->begin(), types->end(), [&](unsigned long t) { return t == desktop || t == dock; });
}

app_launch::RunningWindow describe(Display* display, Window window) {
    app_launch::RunningWindow described;
    described.id = window;
    described.title = window_title(display, window);
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) != 0) {
        XPtr<char> instance(hint.res_name);
        XPtr<char> klass(hint.res_class);
        if (klass) described.app_name = latin1_or_utf8(klass.get());
        if (instance) described.app_instance = latin1_or_utf8(instance.get());
    }
    return described;
}

std::vector<Window> children_of(Display* display, Window window) {
    Window root = None;
    Window parent = None;
    Window* raw = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, window, &root, &parent, &raw, &count) == 0) return {};
    XPtr<Window> children(raw);
    return std::vector<Window>(raw, raw + count);
}

bool has_wm_state(Display* display, Window window) {
    Atom wm_state = atom(display, "WM_STATE");
    return id_list(display, window, wm_state, wm_state).has_value();
}

// The application's own window inside a top-level frame: the one carrying WM_STATE.
Window client_of(Display* display, Window top_level) {
    std::vector<Window> level{top_level};
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<Window> next;
        for (Window window : level) {
            if (has_wm_state(display, window)) return window;
            auto children = children_of(display, window);
            next.insert(next.end(), children.begin(), children.end());
        }
        level = std::move(next);
    }
    return top_level;
}

std::vector<Window> mapped_top_levels(Display* display, Window root) {
    std::vector<Window> clients;
    for (Window child : children_of(display, root)) {
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, child, &attributes) == 0) continue;
        if (attributes.map_state != IsViewable || attributes.override_redirect) continue;
        clients.push_back(client_of(display, child));
    }
    return clients;
}

bool window_manager_running(Display* display, Window root) {
    Atom check = atom(display, "_NET_SUPPORTING_WM_CHECK");
    auto from_root = id_list(display, root, check, XA_WINDOW);
    if (!from_root || from_root->empty()) return false;
    // A stale property outlives a window manager that crashed; its check window then no longer points to itself.
    auto from_child = id_list(display, static_cast<Window>(from_root->front()), check, XA_WINDOW);
    return from_child && !from_child->empty() && from_child->front() == from_root->front();
}

}  // namespace

std::optional<std::vector<app_launch::RunningWindow>> list_x11_windows() {
    // Windows can vanish between listing and reading them; the connection turns the server's
    // complaints into recorded errors, and a vanished window simply reads as empty.
    auto connection = x11::Connection::open();
    if (!connection) return std::nullopt;
    Display* d = connection->get();
    Window root = connection->root();

    std::vector<Window> clients;
    if (auto listed = id_list(d, root, atom(d, "_NET_CLIENT_LIST"), XA_WINDOW))
        clients.assign(listed->begin(), listed->end());
    else
        clients = mapped_top_levels(d, root);

    std::vector<app_launch::RunningWindow> windows;
    for (Window window : clients) {
        if (is_desktop_or_dock(d, window)) continue;
        windows.push_back(describe(d, window));
    }
    return windows;
}

bool activate_x11_window(std::uint64_t id) {
    auto connection = x11::Connection::open();
    if (!connection) return false;
    Display* d = connection->get();
    Window root = connection->root();
    auto window = static_cast<Window>(id);

    bool managed = window_manager_running(d, root);
    (void)connection->take_error();  // a failed look for the window manager is not the request's failure
    if (managed) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = atom(d, "_NET_ACTIVE_WINDOW");
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;  // source: a pager, which window managers obey without focus-stealing checks
        event.xclient.data.l[1] = CurrentTime;
        event.xclient.data.l[2] = 0;
        XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    } else {
        XRaiseWindow(d, window);
        XSetInputFocus(d, window, RevertToParent, CurrentTime);
    }
    return connection->sync().has_value();
}

}  // namespace velto::platform
