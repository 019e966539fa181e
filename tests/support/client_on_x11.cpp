#include "client_on_x11.hpp"

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "stored_sign_in.hpp"

namespace velto::testing {

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) out.push_back(line);
    return out;
}

void ClientOnX11::SetUp() {
    ASSERT_TRUE(sim.start());
}

void ClientOnX11::TearDown() {
    for (auto& c : clients) c.terminate();
    if (HasFailure())
        for (std::size_t i = 0; i < clients.size(); ++i)
            std::printf("--- client %zu output ---\n%s\n", i, client_output(i).c_str());
    sim.stop();
}

ChildProcess& ClientOnX11::start_client(const std::vector<std::string>& args,
                                        const std::vector<std::string>& extra_env) {
    std::vector<std::string> argv{client_binary()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> env{"VELTO_HUB_URL=" + sim.base_url(), "NO_COLOR=1", "NO_AT_BRIDGE=1"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    clients.push_back(
        ChildProcess::spawn(argv, env, home.root() / ("client-" + std::to_string(clients.size()) + ".out")));
    return clients.back();
}

std::string ClientOnX11::client_output(std::size_t i) const {
    return read_file(home.root() / ("client-" + std::to_string(i) + ".out"));
}

hub_sim::Hand ClientOnX11::stored_sign_in() {
    auto hand = store_signed_in_hand(sim);
    EXPECT_TRUE(hand);
    return hand.value_or(hub_sim::Hand{});
}

std::vector<hub_sim::RecordedRequest> ClientOnX11::requests_to(const std::string& method, const std::string& path) {
    std::vector<hub_sim::RecordedRequest> out;
    for (auto& r : sim.requests())
        if (r.method == method && r.path == path) out.push_back(std::move(r));
    return out;
}

bool ClientOnX11::wait_request(const std::string& method, const std::string& path, std::size_t count,
                               std::chrono::milliseconds limit) {
    return eventually([&] { return requests_to(method, path).size() >= count; }, limit, std::chrono::milliseconds(50));
}

void ClientOnX11::sign_in_in_page(const std::string& email) {
    ASSERT_TRUE(eventually([&] { return !visible_windows().empty(); }, std::chrono::seconds(20)));
    ASSERT_TRUE(wait_request("GET", "/login"));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // let the page finish painting its form
    click_in_window(40, 300);                                     // an empty part of the page
    run_command("xdotool key Tab");                               // the first field
    run_command("xdotool type --delay 25 '" + email + "'");
    run_command("xdotool key Return");
}

std::vector<std::string> ClientOnX11::visible_windows() {
    return lines_of(run_command("xdotool search --onlyvisible --name '^Velto$' 2>/dev/null"));
}

namespace {

// Activates the window and clicks at a point of it, x counted from its right edge when asked.
void click_window_point(const std::string& window, int x, int y, bool from_right) {
    run_command("xdotool windowactivate --sync " + window + " 2>/dev/null");
    if (from_right) {
        const auto geometry = run_command("xdotool getwindowgeometry --shell " + window);
        x = std::atoi(geometry.c_str() + geometry.find("WIDTH=") + 6) - x;
    }
    run_command("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                " click 1");
}

}  // namespace

void ClientOnX11::click_in_window(int x, int y, bool from_right) {
    click_window_point(visible_windows().front(), x + page_left, y + page_top, from_right);
}

void ClientOnX11::click_in_title_bar(int from_right, int y) {
    click_window_point(visible_windows().front(), from_right, y, true);
}

std::string clipboard_text() {
    gtk_parse_args(nullptr, nullptr);
    GdkDisplay* display = gdk_display_open(std::getenv("DISPLAY"));
    if (display == nullptr) return {};
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get_for_display(display, GDK_SELECTION_CLIPBOARD));
    std::string out = text != nullptr ? text : "";
    g_free(text);
    gdk_display_close(display);
    return out;
}

std::string ClientOnX11::page_text() {
    if (visible_windows().empty()) return {};
    click_in_window(8, 8);  // the page's margin, outside any control
    run_command("xdotool key --clearmodifiers ctrl+a ctrl+c");
    return clipboard_text();
}

std::string ClientOnX11::wait_page_text(std::string_view part) {
    std::string text;
    eventually(
        [&] {
            text = page_text();
            return text.find(part) != std::string::npos;
        },
        std::chrono::seconds(30), std::chrono::milliseconds(500));
    return text;
}

}  // namespace velto::testing
