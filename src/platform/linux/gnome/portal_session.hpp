#pragma once
// A remote-desktop session of the desktop portal with screen casts of the monitors the user shares:
// the portal shows its consent dialog when the session starts, unless it restores a consent it kept.
// The session lives on a private bus connection, so the portal ends it when this process dies. It
// offers no clipboard: see the seam below.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/linux/gnome/display_state.hpp"
#include "platform/linux/gnome/portal_consent.hpp"
#include "platform/linux/gnome/remote_session.hpp"

namespace velto::platform::gnome {

// One stream the portal handed over: its node and, when the portal says, where it lies in the
// desktop's logical coordinates.
struct PortalStream {
    std::uint32_t node = 0;
    std::optional<std::pair<std::int32_t, std::int32_t>> position;
    std::optional<std::pair<std::int32_t, std::int32_t>> size;
};

// Which stream shows which monitor: by the stream's place, or the only stream for the only monitor.
// Monitors whose stream is missing (not shared in the dialog) get none.
std::vector<std::optional<std::uint32_t>> match_streams(std::span<const MonitorState> monitors,
                                                        std::span<const PortalStream> streams);

// Reads the streams of the answer to Start (type a(ua{sv})).
std::vector<PortalStream> parse_streams(GVariant* streams);

class PortalSession final : public RemoteSession {
public:
    // Creates the session, asks for keyboard, pointer and every monitor, and starts it: the user
    // answers the portal's dialog within `answer_limit`. A refusal fails with the user's sentence and
    // says whether it was the user's answer.
    static std::expected<std::unique_ptr<PortalSession>, PortalRefusal> open(std::span<const MonitorState> monitors,
                                                                             std::chrono::milliseconds answer_limit,
                                                                             const ConsentPlan& consent = {});

    PortalSession(const PortalSession&) = delete;
    PortalSession& operator=(const PortalSession&) = delete;
    // Releases every key and button still held, then closes the session.
    ~PortalSession() override;

    Sentence<std::uint32_t> node_of(std::string_view connector) const override;
    // Frames come through the PipeWire remote the portal opens for the session.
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

    // The token that restores this consent at the next start; none when the portal keeps nothing.
    std::optional<std::string> restore_token() const;

    // Newer portals offer a clipboard (the Clipboard portal's RequestClipboard before Start, then
    // SetSelection/SelectionRead like the compositor's own session) and input over libei
    // (RemoteDesktop.ConnectToEIS). Text with characters the layout lacks would then be pasted here
    // as on the compositor's session, and keys sent through libei. Neither is offered by the portal
    // this system is built and tested on, so both stay out until one can be tested.
    bool has_clipboard() const override { return false; }
    Sentence<ClipboardContent> read_clipboard() override;
    Sentence<void> offer_clipboard(ClipboardContent content) override;
    std::uint32_t clipboard_reads() const override { return 0; }
    void pump(std::chrono::milliseconds limit, const std::function<bool()>& done = {}) override;

    // Runs the pending signals first: the portal says so when it closes the session.
    bool closed() override;

    const LayoutKeys* layout_keys() override;

private:
    struct State;
    explicit PortalSession(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Asks the portal on the session bus what it offers (it is started when it is not running yet).
PortalOffer probe_portal();

}  // namespace velto::platform::gnome
