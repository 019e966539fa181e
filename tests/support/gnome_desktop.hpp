#pragma once
// A private GNOME desktop for tests: headless mutter with PipeWire and WirePlumber on a private
// session bus (tests/support/headless_mutter.sh) and the hand that answers the desktop portal's dialog.
// The probe window is in gtk_probe.hpp, the whole-app fixture in client_on_mutter.hpp.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gtk_probe.hpp"
#include "imaging/image.hpp"
#include "platform/linux/gnome/frame_reader.hpp"
#include "platform/linux/gnome/mutter_session.hpp"
#include "test_env.hpp"

namespace velto::testing {

// Starts the desktop and points DBUS_SESSION_BUS_ADDRESS, XDG_RUNTIME_DIR and WAYLAND_DISPLAY at it
// for its lifetime (DISPLAY is unset). One per test program: it takes about a second to start.
class HeadlessMutter {
public:
    // With `portal`, the desktop portal and its GNOME backend run on the bus too.
    explicit HeadlessMutter(const std::filesystem::path& source_dir, std::vector<std::string> sizes = {"1280x800"},
                            bool portal = false);
    ~HeadlessMutter();
    bool ready() const { return ready_; }
    // The start-up log, for a failure message.
    std::string log() const;

private:
    TempDir dir_;
    ChildProcess script_;
    std::vector<std::unique_ptr<ScopedEnv>> env_;
    bool ready_ = false;
};

// Answers the desktop portal's consent dialog as a user at the desktop would: it watches the monitor
// and uses the keyboard and pointer of a remote-desktop session of the compositor's own. The GNOME
// dialog opens with the monitor chosen and remote interaction switched off, its Share button in the
// accent colour in the header.
class PortalDialogHand {
public:
    // Opens the session on the desktop of the environment; `ready()` says whether it could.
    PortalDialogHand();
    ~PortalDialogHand();
    bool ready() const { return session_ != nullptr && reader_.has_value(); }
    std::string failure() const { return failure_; }

    // Whether the dialog shows now.
    bool dialog_shown();
    // Waits for the dialog, switches remote interaction on and presses Share; false when the dialog
    // did not show or did not close.
    bool accept(std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Waits for the dialog and presses Escape, as a user who declines it.
    bool decline(std::chrono::milliseconds limit = std::chrono::seconds(20));

    std::optional<imaging::RgbaImage> screenshot();

private:
    struct Box {
        int left, top, right, bottom;
    };
    // The areas of the accent colour, top first (the Share button, then a switched-on switch), as a
    // window with the keyboard focus draws it or as one without.
    std::vector<Box> accent_areas(bool focused);
    bool wait_for_dialog(std::chrono::milliseconds limit);
    bool wait_until_gone(std::chrono::milliseconds limit);
    void tap(desktop::keys::Keysym key);
    void click_at(double x, double y);
    bool focus_dialog();

    std::unique_ptr<platform::gnome::MutterSession> session_;
    std::optional<platform::gnome::FrameReader> reader_;
    std::string connector_;
    std::uint32_t node_ = 0;
    std::string failure_;
};

}  // namespace velto::testing
