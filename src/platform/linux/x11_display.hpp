#pragma once
// One private connection to the X server, with its own error trap, so that a failing request
// turns into an error text instead of ending the process.

#include <memory>
#include <string>

#include "base/error.hpp"

// Xlib's display type, declared here so that its macros (Status, Bool, None...) stay out of our headers.
struct _XDisplay;

namespace velto::platform::x11 {

class Connection {
public:
    // Opens $DISPLAY; the reason names the display when that fails.
    static Sentence<Connection> open();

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

    // Where the process-wide error handler records this connection's first error.
    struct Slot;

private:
    // Closes the display, then forgets its slot unless another connection already reuses the address.
    struct Closer {
        Slot* slot;  // value-initialised (null) in an empty connection
        void operator()(_XDisplay* display) const;
    };
    Connection() = default;

    // The slot outlives the display: closing may still report errors into it.
    std::unique_ptr<Slot> slot_;  // stable address that the process-wide error handler writes into
    std::unique_ptr<_XDisplay, Closer> display_;
};

// The display name the connection would use, for messages ("(unset)" when DISPLAY is empty).
std::string display_name();

}  // namespace velto::platform::x11
