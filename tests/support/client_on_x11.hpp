#pragma once
// The fixture of the whole-app tests on X11: the real velto-hand binary under a private Xvfb (with a
// window manager) and session bus, against the simulated Hub in a temporary home. Every client started
// writes to client-N.out there, printed when the test fails.

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "hub_sim/hub_sim.hpp"
#include "test_env.hpp"

namespace velto::testing {

// The lines of a text that are not empty.
std::vector<std::string> lines_of(const std::string& text);

class ClientOnX11 : public ::testing::Test {
protected:
    ClientOnX11(int width, int height) : xvfb(width, height, true) {}

    void SetUp() override;
    void TearDown() override;

    // Starts velto-hand with the arguments, the Hub's address and the extra entries ("NAME=value").
    ChildProcess& start_client(const std::vector<std::string>& args = {},
                               const std::vector<std::string>& extra_env = {});
    // The client started last.
    ChildProcess& client() { return clients.back(); }
    std::string client_output(std::size_t i) const;

    // A Hand registered at the Hub and stored as this machine's sign-in, as after an earlier session.
    hub_sim::Hand stored_sign_in();

    std::vector<hub_sim::RecordedRequest> requests_to(const std::string& method, const std::string& path);
    bool wait_request(const std::string& method, const std::string& path, std::size_t count = 1,
                      std::chrono::milliseconds limit = std::chrono::seconds(20));

    // Types into the login page as a user would: focus the window, the first field, type, submit.
    void sign_in_in_page(const std::string& email);

    // The client's windows that are shown.
    std::vector<std::string> visible_windows();
    // Clicks at a point of the window's page (counted from its right edge when asked), as a user would
    // with the mouse.
    void click_in_window(int x, int y, bool from_right = false);
    // The page's text as a person could copy it: everything in the page selected and copied.
    std::string page_text();
    // That text once it holds `part` (the last one read when it never does).
    std::string wait_page_text(std::string_view part);
    // Clicks at a point of the window's own title bar, counted from the window's right edge and top.
    void click_in_title_bar(int from_right, int y);
    // The window draws its own title bar (and a thin frame): the page starts this far into the window.
    static constexpr int page_left = 5;
    static constexpr int page_top = 51;

    TempHome home;
    Xvfb xvfb;
    DbusSession bus;
    hub_sim::HubSim sim;
    std::deque<ChildProcess> clients;  // references to earlier clients stay valid
};

// The clipboard's text on this test's X server. GTK without a default display: each read opens the
// server and closes it again, so that no connection outlives it.
std::string clipboard_text();

}  // namespace velto::testing
