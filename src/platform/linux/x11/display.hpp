#pragma once
// One private connection to the X server that traps its own errors, so that a failing request
// turns into an error text instead of ending the process. The trap is a per-display Xlib hook:
// nothing process-wide is installed, so GDK's own handler (which ignores displays it did not open)
// never hides our errors, whichever thread opens the connection.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"

// Xlib's display type, declared here so that its macros (Status, Bool, None...) stay out of our headers.
struct _XDisplay;

namespace velto::platform::x11 {

class Connection {
public:
    // Opens $DISPLAY; the reason names the display when that fails.
    static Sentence<Connection> open();
    // Opens the display of that name (a server an earlier connection was made to).
    static Sentence<Connection> open(const std::string& name);

    Connection(Connection&&) noexcept;
    Connection& operator=(Connection&&) noexcept;
    ~Connection();

    _XDisplay* get() const { return display_.get(); }
    // The root window of the default screen.
    unsigned long root() const;

    // Waits until the server has handled every request sent so far; the first X error since the
    // previous check, as text.
    Sentence<void> sync();
    // The first X error recorded since the previous check, without a round trip.
    Sentence<void> take_error();

    // Where this connection's hook records its first error.
    struct Slot;

private:
    struct Closer {
        void operator()(_XDisplay* display) const;
    };
    Connection() = default;

    // The slot outlives the display: closing may still report errors into it.
    std::unique_ptr<Slot> slot_;
    std::unique_ptr<_XDisplay, Closer> display_;
};

// The display name the connection would use, for messages ("(未设置)" when DISPLAY is empty).
std::string display_name();

// Why the X server of $DISPLAY can no longer be reached (it has stopped, the session has ended);
// nothing while a connection can be opened.
std::optional<std::string> display_gone();

// How many connections this process has opened so far (for tests that count them).
std::uint64_t connections_opened();

// Lets several threads use Xlib at once (the worker opens its own connections while GTK runs its
// own); called first thing in the process.
void enable_threads();

}  // namespace velto::platform::x11
