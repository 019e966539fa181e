#pragma once
// What the GNOME desktop session drives, whichever way it went in: the compositor's own
// remote-desktop session or the desktop portal's. Streams are named by the monitor's connector.

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "desktop/keys.hpp"
#include "platform/linux/glib/glib_ptr.hpp"
#include "platform/linux/gnome/frame_reader.hpp"
#include "platform/linux/gnome/layout_keys.hpp"
#include "platform/linux/gnome/seat_watch.hpp"

namespace velto::platform::gnome {

// Pointer buttons as evdev numbers them.
enum class EvdevButton : std::int32_t { Left = 0x110, Right = 0x111, Middle = 0x112 };

// A clipboard's content: every type it was offered in, with its bytes.
struct ClipboardContent {
    std::vector<std::pair<std::string, std::string>> by_type;
};

// The content with either name of UTF-8 text ("text/plain;charset=utf-8", "UTF8_STRING") added from the
// other when only one was read: a window that asks for the missing one alone would find the put-back
// clipboard empty.
ClipboardContent with_both_utf8_names(ClipboardContent content);

// Which of the types the clipboard's owner offers are read to be put back, at most `limit`: the owner's
// order, with the plain-text types first, as a rich owner may list a dozen others before its text.
std::vector<std::string> clipboard_types_to_read(const std::vector<std::string>& offered, std::size_t limit);

class RemoteSession {
public:
    virtual ~RemoteSession() = default;

    // The PipeWire node of the monitor's stream.
    virtual Sentence<std::uint32_t> node_of(std::string_view connector) const = 0;
    // A reader that reaches the session's streams.
    virtual Sentence<FrameReader> connect_frames() = 0;

    // Absolute motion inside the monitor's stream, in the stream's pixels.
    virtual Sentence<void> move_in(std::string_view connector, double x, double y) = 0;
    // Relative motion, in logical pixels.
    virtual Sentence<void> move_by(double dx, double dy) = 0;
    virtual Sentence<void> button(EvdevButton button, bool pressed) = 0;
    // Wheel notches: positive `down` scrolls down, positive `right` right.
    virtual Sentence<void> scroll(std::int32_t down, std::int32_t right) = 0;
    virtual Sentence<void> key(desktop::keys::Keysym keysym, bool pressed) = 0;
    // A key by its place on the keyboard (evdev code), whatever the layout puts there.
    virtual Sentence<void> keycode(std::uint32_t evdev_code, bool pressed) = 0;
    // A key pressed and let go at once, by keysym or by its place (evdev code). The release goes out right
    // behind the press, without waiting for the press's answer, so that the window gets both together:
    // a release the compositor was late to handle reached the window past its repeat delay (500 ms) on a
    // busy desktop, and the window typed the key twice ("qq", a second Return).
    virtual Sentence<void> tap_key(desktop::keys::Keysym keysym) = 0;
    virtual Sentence<void> tap_keycode(std::uint32_t evdev_code) = 0;
    // Releases every key and button this session still holds, latest first.
    virtual void release_held() = 0;

    // Whether the session can read and offer the clipboard; the calls below fail without it.
    virtual bool has_clipboard() const = 0;
    // What the clipboard holds now; empty when nobody offers anything.
    virtual Sentence<ClipboardContent> read_clipboard() = 0;
    // Offers the content as the clipboard's until the next offer or the end of the session.
    virtual Sentence<void> offer_clipboard(ClipboardContent content) = 0;
    // How many times someone has read the offered content so far.
    virtual std::uint32_t clipboard_reads() const = 0;
    // Runs the session's signals for the given time, or until `done` holds.
    virtual void pump(std::chrono::milliseconds limit, const std::function<bool()>& done = {}) = 0;

    // Whether the desktop has ended the session.
    virtual bool closed() = 0;

    // The keys of the keyboard layout the session types with; null when the layout cannot be read.
    virtual const LayoutKeys* layout_keys() = 0;
};

// The keys and buttons a session holds down, in the order they went down, so that what a session
// pressed is let go, latest first, when an action fails or the session ends.
class HeldInputs {
public:
    enum class Kind { Button, Keysym, Keycode };

    // Sends a press or release: a press is recorded before it is sent, so that one whose answer is
    // lost is still released; a release takes the latest matching press off the record.
    Sentence<void> change(Kind kind, std::uint32_t code, bool pressed, const std::function<Sentence<void>()>& send);

    // Releases everything held through `release`, buttons first, each kind latest first, and forgets it.
    void release_all(const std::function<void(Kind, std::uint32_t)>& release);

private:
    std::vector<std::uint32_t>& of(Kind kind);
    std::vector<std::uint32_t> buttons_, keysyms_, keycodes_;
};

// The seat a session's devices join, and the keys of its layout, read once on first need.
class SessionSeat {
public:
    std::optional<SeatWatch> watch;
    // Null when the layout cannot be read.
    const LayoutKeys* layout_keys();

private:
    std::optional<LayoutKeys> layout_;
    bool read_ = false;
};

// On a seat without keyboard or pointer of its own (no physical devices), the compositor shows a
// session's virtual ones to applications only once they have sent something, and an application must
// then bind them before it receives anything: the first key or click would be lost. So a harmless
// event goes first on each device (a lone Shift, a one-pixel nudge and back), and the session waits
// until the seat has both, the applications had the time to ask for them, and the compositor has
// handled those requests: it runs input sent over D-Bus before requests of applications that wait in
// its queue, and a window that had asked for the pointer in time still missed the first click when the
// compositor was busy (seen on two busy cores: the window's request went out 190 ms before the click,
// and the compositor handled it after the press).
Sentence<void> settle_new_devices(RemoteSession& session, std::optional<SeatWatch>& seat);

}  // namespace velto::platform::gnome
