#pragma once
// A private GNOME desktop for tests: headless mutter with PipeWire and WirePlumber on a private
// session bus (tests/support/headless_mutter.sh), the hand that answers the desktop portal's dialog,
// and the fixture of the whole-app tests on it. The probe window is in gtk_probe.hpp.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/image.hpp"
#include "gtk_probe.hpp"
#include "hub_sim/hub_sim.hpp"
#include "platform/linux/gnome/frame_reader.hpp"
#include "platform/linux/gnome/mutter_session.hpp"
#include "sni_watcher.hpp"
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

// The fixture of the whole-app tests on headless mutter: one desktop for the whole program (with a
// panel's tray watcher, the probe window full screen and focused, and with the portal the hand that
// answers its dialog), and per test a temporary home, the simulated Hub and the real velto-hand
// binary, whose output is printed when the test fails.
class ClientOnMutter : public ::testing::Test {
protected:
    // `desktop` is the name the client's session gives itself (XDG_CURRENT_DESKTOP); `extra_env`
    // adds "NAME=value" entries.
    explicit ClientOnMutter(std::string desktop = "GNOME", std::vector<std::string> extra_env = {})
        : desktop_(std::move(desktop)), extra_env_(std::move(extra_env)) {}

    // For the fixture's SetUpTestSuite and TearDownTestSuite. With `portal`, the desktop portal runs too.
    static void start_desktop(const std::filesystem::path& source_dir, const std::string& probe_binary, bool portal);
    static void stop_desktop();

    void SetUp() override;
    void TearDown() override;

    // The Hub's address, the desktop's name and the extra entries; the session bus, runtime folder and
    // Wayland display are the desktop's (set by HeadlessMutter).
    std::vector<std::string> client_env() const;
    void start_client();

    TempHome home;
    hub_sim::HubSim sim;
    ChildProcess client;

    static HeadlessMutter* mutter_;
    static SniWatcher* tray_;
    static GtkProbe* probe_;
    static bool probe_ready_;
    static PortalDialogHand* hand_;  // null without the portal

private:
    std::string desktop_;
    std::vector<std::string> extra_env_;
};

// The line of one `velto-hand doctor` check, empty when it is missing.
std::string doctor_line(const std::string& report, const std::string& name);

// The number of pixels of the picture that are not the probe's colour at their place.
std::size_t pixels_off_probe(const imaging::RgbaImage& image);

}  // namespace velto::testing
