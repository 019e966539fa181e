#pragma once
// The fixture of the whole-app tests on a private GNOME desktop (gnome_desktop.hpp): the real velto-hand
// binary against the simulated Hub in a temporary home, on headless mutter with or without the portal.

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gnome_desktop.hpp"
#include "gtk_probe.hpp"
#include "hub_sim/hub_sim.hpp"
#include "imaging/image.hpp"
#include "sni_watcher.hpp"
#include "test_env.hpp"

namespace velto::testing {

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

    // One run's operations, queued in this order before the client starts: a click at (333, 555), a
    // text with characters the layout cannot type, a Latin line, Return and a screenshot of screen 0.
    struct FirstOperations {
        std::string click, untypeable, typed, enter, shot;
    };
    FirstOperations queue_first_operations(const std::string& hand_id, const std::string& untypeable,
                                           const std::string& line);
    // Waits for all of them; every one but the untypeable text is done, and that one failed.
    void expect_all_done_but_the_untypeable(const FirstOperations& ops);
    // The probe saw the click and exactly the Latin line, and the screenshot shows the probe.
    void expect_the_probe_got_them(const FirstOperations& ops, const std::string& line);
    // The tray item's title ends with the label within ten seconds; the title it has.
    std::optional<std::string> expect_tray_label(const std::string& label);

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
