#include "platform/linux/x11/receipts.hpp"

#include <fmt/format.h>
#include <poll.h>

#include <random>
#include <utility>

// Xlib last: its macros must not reach the headers above. Xlibint gives the resource id mask, which
// tells which program made a window.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#include <X11/Xutil.h>

namespace velto::platform::x11 {

namespace {

bool answers_pings(Display* display, Window window, Atom ping) {
    Atom* protocols = nullptr;
    int count = 0;
    if (!XGetWMProtocols(display, window, &protocols, &count)) return false;
    bool found = false;
    for (int i = 0; i < count; ++i) found = found || protocols[i] == ping;
    XFree(protocols);
    return found;
}

std::optional<Window> parent_of(Display* display, Window window) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return std::nullopt;
    if (children != nullptr) XFree(children);
    if (parent == 0 || parent == root) return std::nullopt;
    return parent;
}

// The deepest window under the pointer: where keys go while the focus follows the pointer.
Window under_pointer(Display* display) {
    Window at = DefaultRootWindow(display);
    for (int depth = 0; depth < 64; ++depth) {
        Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(display, at, &root, &child, &x, &y, &wx, &wy, &mask) || child == 0) break;
        at = child;
    }
    return at;
}

}  // namespace

Receipts::Receipts(Connection own) : own_(std::move(own)) {
    // Tokens start somewhere unpredictable: a window manager's own pings carry server times.
    next_token_ = std::random_device{}();
}

Sentence<Receipts> Receipts::open(Display* typist) {
    const char* name = DisplayString(typist);
    auto own = Connection::open(name != nullptr ? std::string(name) : std::string());
    if (!own) return std::unexpected(own.error());
    return Receipts(std::move(*own));
}

std::optional<unsigned long> Receipts::receiver() {
    Display* display = own_.get();
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    if (focus == None) return std::nullopt;
    if (focus == PointerRoot) focus = under_pointer(display);
    const Window root = DefaultRootWindow(display);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // Windows of one program share the bits above the server's resource mask.
    const XID program_bits = ~display->resource_mask;
    std::optional<Window> found;
    for (std::optional<Window> at = focus; at && *at != root; at = parent_of(display, *at)) {
        if ((*at & program_bits) != (focus & program_bits)) break;  // a frame or another program's window
        if (answers_pings(display, *at, ping)) {
            found = *at;
            break;
        }
    }
    // A window that went away meanwhile answers nothing.
    if (!own_.sync()) return std::nullopt;
    return found;
}

bool Receipts::can_ask(Display*) {
    return receiver().has_value();
}

Sentence<Receipt> Receipts::confirm(Display* typist, std::chrono::milliseconds limit) {
    // Our keys are with the receiver before the question is sent on the other connection.
    XSync(typist, False);
    const auto window = receiver();
    if (!window) return Receipt::cannot_ask;
    Display* display = own_.get();
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // Positive in 32 bits: the answer comes back as a 32-bit number, widened with its sign.
    const long token = static_cast<long>(++next_token_ & 0x7FFFFFFFu);
    // Answers go to the root window, to every program that listens for changes among its children.
    XSelectInput(display, root, SubstructureNotifyMask);
    XEvent question{};
    question.xclient.type = ClientMessage;
    question.xclient.window = *window;
    question.xclient.message_type = protocols;
    question.xclient.format = 32;
    question.xclient.data.l[0] = static_cast<long>(ping);
    question.xclient.data.l[1] = token;
    question.xclient.data.l[2] = static_cast<long>(*window);
    XSendEvent(display, *window, False, NoEventMask, &question);
    // An error (the window has just gone) surfaces here, while a reply is awaited.
    const bool sent = own_.sync().has_value();

    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (sent && !answered) {
        while (!answered && XPending(display) > 0) {
            XEvent event{};
            XNextEvent(display, &event);
            answered = event.type == ClientMessage && event.xclient.message_type == protocols &&
                       event.xclient.data.l[0] == static_cast<long>(ping) && event.xclient.data.l[1] == token &&
                       static_cast<Window>(event.xclient.data.l[2]) == *window;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (answered || left.count() <= 0) break;
        pollfd wait{ConnectionNumber(display), POLLIN, 0};
        ::poll(&wait, 1, static_cast<int>(left.count()) + 1);
    }
    XSelectInput(display, root, NoEventMask);
    (void)own_.sync();
    // What arrived meanwhile is of no use later.
    while (XPending(display) > 0) {
        XEvent event{};
        XNextEvent(display, &event);
    }
    if (!sent) return Receipt::cannot_ask;
    if (!answered)
        return refuse(fmt::format("当前窗口在 {} 秒内没有处理完输入的按键，无法确认文字已完整输入",
                                  std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
    return Receipt::confirmed;
}

}  // namespace velto::platform::x11
