#pragma once
// One remote-desktop session of the compositor with its linked screen-cast session: a stream per
// monitor, virtual pointer and keyboard, and the session's share of the clipboard. The session
// lives on a private bus connection, so the compositor ends it even when this process dies.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "desktop/keys.hpp"
#include "platform/linux/gnome/display_state.hpp"
#include "platform/linux/gnome/layout_keys.hpp"
#include "platform/linux/gnome/seat_watch.hpp"

namespace velto::platform::gnome {

// Pointer buttons as evdev numbers them.
enum class EvdevButton : std::int32_t { Left = 0x110, Right = 0x111, Middle = 0x112 };

// A clipboard's content: every type it was offered in, with its bytes.
struct ClipboardContent {
    std::vector<std::pair<std::string, std::string>> by_type;
};

class MutterSession {
public:
    // Creates and starts the sessions, waits until every monitor's stream is announced and until
    // applications can receive the session's first key and click.
    static Sentence<std::unique_ptr<MutterSession>> open(std::span<const MonitorState> monitors);

    MutterSession(const MutterSession&) = delete;
    MutterSession& operator=(const MutterSession&) = delete;
    // Releases every key and button still held (latest first), then stops the session.
    ~MutterSession();

    // The PipeWire node of the monitor's stream.
    Sentence<std::uint32_t> node_of(std::string_view connector) const;

    // Absolute motion inside the monitor's stream, in the stream's pixels.
    Sentence<void> move_in(std::string_view connector, double x, double y);
    // Relative motion, in logical pixels.
    Sentence<void> move_by(double dx, double dy);
    Sentence<void> button(EvdevButton button, bool pressed);
    // Wheel notches: positive `down` scrolls down, positive `right` right.
    Sentence<void> scroll(std::int32_t down, std::int32_t right);
    Sentence<void> key(desktop::keys::Keysym keysym, bool pressed);
    // A key by its place on the keyboard (evdev code), whatever the layout puts there.
    Sentence<void> keycode(std::uint32_t evdev_code, bool pressed);

    // What the clipboard holds now; empty when nobody offers anything.
    Sentence<ClipboardContent> read_clipboard();
    // Offers the content as the clipboard's until the next offer or the end of the session; an empty
    // content is offered as empty text.
    Sentence<void> offer_clipboard(ClipboardContent content);
    // How many times someone has read the offered content so far.
    std::uint32_t clipboard_reads() const;
    // Runs the session's signals (clipboard reads) for the given time, or until `done` holds.
    void pump(std::chrono::milliseconds limit, const std::function<bool()>& done = {});

    bool closed() const;

    // The keys of the keyboard layout the session types with; null when the layout cannot be read.
    const LayoutKeys* layout_keys();

private:
    struct State;
    explicit MutterSession(std::unique_ptr<State> state);
    Sentence<void> settle(std::optional<SeatWatch>& seat);
    std::unique_ptr<State> state_;
};

}  // namespace velto::platform::gnome
