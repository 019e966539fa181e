#include "platform/linux/x11/backend.hpp"

#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>

#include "base/log.hpp"
#include "desktop/session_env.hpp"
#include "platform/linux/gio/default_uri_handler.hpp"
#include "platform/linux/input_session.hpp"
#include "platform/linux/x11/borrowed_keys.hpp"
#include "platform/linux/x11/capture.hpp"
#include "platform/linux/x11/display.hpp"
#include "platform/linux/x11/held_input.hpp"
#include "platform/linux/x11/input.hpp"
#include "platform/linux/x11/lent_keys.hpp"

// Xlib last: its macros must not reach the headers above.
#include <X11/Xlib.h>

namespace velto::platform::x11 {

namespace {

spdlog::logger& logger() {
    return log::get(log::target::desktop);
}

// The sessions of this process that are open, and the lock a session opening holds while it lets go of
// what the XTest device holds, so that no other session of ours presses anything meanwhile.
std::mutex sessions_lock;
std::size_t sessions_open = 0;

// The server keeps what a client pressed through XTest after the client is gone, and drops a later press
// of a key or button still down: after an instance died mid-click or mid-combination, the next click
// would arrive as a lone release. Only the XTest device's keys and buttons go, never the person's.
void release_what_xtest_holds(Connection& connection) {
    auto released = release_held_by_xtest(connection);
    if (!released) {
        logger().warn("未能松开 XTEST 设备仍按住的键和鼠标按键：{}", released.error());
        return;
    }
    if (!released->empty())
        logger().info("已松开 XTEST 设备上没有本程序按着却仍按下的键码 [{}] 和鼠标按键 [{}]",
                      fmt::join(released->keys, ", "), fmt::join(released->buttons, ", "));
}

class Session final : public InputSession<Connection, Input> {
public:
    // A session of the instance that carries out operations, opened while no other session of ours is
    // open, finds nothing of ours pressed: what the XTest device holds then, an instance that died (or
    // its requests the server read only after its death) left behind, and it goes before our input.
    explicit Session(bool release_leftovers) : InputSession(Connection::open()) {
        std::lock_guard lock(sessions_lock);
        if (sessions_open++ == 0 && release_leftovers && connection_) release_what_xtest_holds(*connection_);
    }
    // The input and the reader go first: releasing what they hold needs the connection.
    ~Session() override {
        input_.reset();
        reader_.reset();
        std::lock_guard lock(sessions_lock);
        --sessions_open;
    }

    // A Wayland session with a working X display (XWayland) passes: X11 applications can be operated.
    Sentence<void> check_input() override {
        auto input = this->input();
        if (!input) return refuse(desktop::input_refusal(desktop::SessionEnv::from_process(), input.error()));
        return {};
    }

    Sentence<void> check_capture() override {
        if (!connection_)
            return refuse(desktop::capture_refusal(desktop::SessionEnv::from_process(), connection_.error()));
        if (auto readable = probe_screen(*connection_); !readable)
            return refuse(desktop::capture_refusal(desktop::SessionEnv::from_process(), readable.error()));
        return {};
    }

    Sentence<std::vector<desktop::Monitor>> monitors() override {
        if (!connection_) return std::unexpected(connection_.error());
        return list_monitors(*connection_);
    }

    Sentence<desktop::ScreenCapture> capture(const desktop::Monitor& monitor) override {
        if (!connection_) return std::unexpected(connection_.error());
        // One shared-memory segment for the whole session, released with it.
        if (!reader_) reader_.emplace(*connection_);
        auto image = reader_->capture(monitor);
        if (!image) return std::unexpected(image.error());
        // The origin of what was read: a monitor reaching past the root window is clipped to it.
        return desktop::ScreenCapture{std::move(*image), std::max(monitor.x, 0), std::max(monitor.y, 0)};
    }

    Sentence<void> move_pointer(desktop::Point to) override {
        auto input = this->input();
        if (!input) return std::unexpected(input.error());
        return (*input)->move_pointer(to.x, to.y);
    }

    Sentence<desktop::Point> pointer_position() override {
        if (!connection_) return std::unexpected(connection_.error());
        Window root = 0, child = 0;
        int x = 0, y = 0, window_x = 0, window_y = 0;
        unsigned mask = 0;
        if (!XQueryPointer(connection_->get(), connection_->root(), &root, &child, &x, &y, &window_x, &window_y, &mask))
            return refuse("指针不在这块屏幕上");
        if (auto error = connection_->take_error(); !error) return std::unexpected(error.error());
        return desktop::Point{x, y};
    }

    bool sees_pointer() const override { return true; }

private:
    std::optional<ScreenReader> reader_;
};

}  // namespace

namespace {
std::atomic<int> backends_alive{0};
}  // namespace

Backend::Backend() {
    ++backends_alive;
}

Backend::~Backend() {
    if (--backends_alive == 0) KeyLender::shared().give_back_now();
}

std::unique_ptr<desktop::Session> Backend::open_session() {
    return std::make_unique<Session>(releases_leftovers_.load());
}

std::size_t Backend::take_back_leftovers() {
    releases_leftovers_ = true;
    auto connection = Connection::open();
    if (!connection) return 0;
    const std::size_t put_back = take_back_left_by_dead(connection->get());
    (void)connection->sync();
    std::lock_guard lock(sessions_lock);
    if (sessions_open == 0) release_what_xtest_holds(*connection);
    return put_back;
}

Sentence<void> Backend::open_uri(std::string_view uri) {
    return gio::open_with_default_handler(uri);
}

}  // namespace velto::platform::x11
