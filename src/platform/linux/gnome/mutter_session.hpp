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
#include "platform/linux/gnome/remote_session.hpp"
#include "platform/linux/gnome/seat_watch.hpp"

namespace velto::platform::gnome {

class MutterSession final : public RemoteSession {
public:
    // Creates and starts the sessions and waits until every monitor's stream is announced. The first
    // input waits until applications can receive it.
    static Sentence<std::unique_ptr<MutterSession>> open(std::span<const MonitorState> monitors);
    // The same with the monitors asked for only when their streams are recorded, so that reading them
    // can go on while the sessions are created; a failure to give them is the opening's.
    using MonitorsSource = std::function<Sentence<std::vector<MonitorState>>()>;
    static Sentence<std::unique_ptr<MutterSession>> open(const MonitorsSource& monitors);

    MutterSession(const MutterSession&) = delete;
    MutterSession& operator=(const MutterSession&) = delete;
    // Releases every key and button still held (latest first), then stops the session.
    ~MutterSession() override;

    Sentence<std::uint32_t> node_of(std::string_view connector) const override;
    // Frames come from the session's own PipeWire daemon.
    Sentence<FrameReader> connect_frames() override;

    Sentence<void> move_in(std::string_view connector, double x, double y) override;
    Sentence<void> move_by(double dx, double dy) override;
    Sentence<void> button(EvdevButton button, bool pressed) override;
    Sentence<void> scroll(std::int32_t down, std::int32_t right) override;
    Sentence<void> key(desktop::keys::Keysym keysym, bool pressed) override;
    Sentence<void> keycode(std::uint32_t evdev_code, bool pressed) override;
    Sentence<void> tap_key(desktop::keys::Keysym keysym) override;
    Sentence<void> tap_keycode(std::uint32_t evdev_code) override;
    void release_held() override;

    // The compositor shares the clipboard with its own sessions.
    bool has_clipboard() const override { return true; }
    Sentence<ClipboardContent> read_clipboard() override;
    // An empty content is offered as empty text.
    Sentence<void> offer_clipboard(ClipboardContent content) override;
    std::uint32_t clipboard_reads() const override;
    // Whether the session has taken part in the clipboard: applications may then read it from this
    // session, which answers only while pumped.
    bool uses_clipboard() const;
    // Runs the session's signals (clipboard reads) for the given time, or until `done` holds.
    void pump(std::chrono::milliseconds limit, const std::function<bool()>& done = {}) override;
    // Makes a pump running on another thread look at its `done` at once.
    void wake();

    bool closed() override;
    // Whether the compositor still knows the session: one that went away (a restart) says nothing.
    bool answers();

    const LayoutKeys* layout_keys() override;

private:
    // Makes the session's devices usable before its first input (see settle_new_devices).
    Sentence<void> settle();

    struct State;
    explicit MutterSession(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace velto::platform::gnome
