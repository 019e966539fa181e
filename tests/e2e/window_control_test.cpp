// The person at the computer stays in control through the window itself, with or without a tray:
// the header bar's switch and menu, the stop key, and a window that keeps remote input out of its own
// page. The real velto-hand binary under a private Xvfb (with a window manager) and D-Bus session,
// against the simulated Hub; the header is clicked and looked at as a person would.
#include <gtest/gtest.h>

#include <thread>

#include "base/json.hpp"
#include "base/text.hpp"
#include "client_on_x11.hpp"
#include "hub_operations.hpp"
#include "hub_sim/hub_sim.hpp"
#include "sni_watcher.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"
// Xlib last: its macros would rewrite names in the headers above.
#include "../desktop/input_x11_observer.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;
using hub_sim::Json;

namespace {

// Where the header's controls are, from the window's right edge and top (as drawn by GTK here).
constexpr int switch_from_right = 204;
constexpr int menu_from_right = 155;
constexpr int header_y = 27;
// The menu's "退出" entry, below the menu button.
constexpr int quit_from_right = 123;
constexpr int quit_y = 70;

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
};

class WindowControl : public ClientOnX11 {
protected:
    WindowControl() : ClientOnX11(1600, 1000) {}

    hub_sim::Hand hand;

    void sign_in_stored() {
        auto stored = store_signed_in_hand(sim);
        ASSERT_TRUE(stored);
        hand = *stored;
    }

    // The client's window, mapped or not.
    std::string window() {
        auto lines = lines_of(run_command("xdotool search --name '^Velto$' 2>/dev/null"));
        return lines.empty() ? std::string() : lines.front();
    }
    bool iconic() {
        return run_command("xprop -id " + window() + " WM_STATE 2>/dev/null").find("Iconic") != std::string::npos;
    }
    bool in_sight() { return !visible_windows().empty() && !iconic(); }
    // What the header says, as the window's icon name (what a task bar shows for it). xprop writes
    // text in the locale it is given and escapes what that cannot show: read it in UTF-8, whatever
    // locale the tests were started with (none, on a fresh machine).
    std::string header_state() {
        auto text = run_command("LC_ALL=C.UTF-8 xprop -id " + window() + " _NET_WM_ICON_NAME 2>/dev/null");
        auto open = text.find('"');
        auto close = text.rfind('"');
        return open == std::string::npos || close <= open ? std::string() : text.substr(open + 1, close - open - 1);
    }
    Geometry geometry() {
        auto text = run_command("xdotool getwindowgeometry --shell " + window());
        auto value = [&](const char* key) { return std::atoi(text.c_str() + text.find(key) + std::strlen(key)); };
        return {value("X="), value("Y="), value("WIDTH="), value("HEIGHT=")};
    }
    // The person brings the window back (from the task bar) and clicks a point of its header.
    void click_header(int from_right, int y) {
        run_command("xdotool windowactivate --sync " + window() + " 2>/dev/null");
        ASSERT_TRUE(eventually([&] { return in_sight(); }, 5s))
            << run_command("xprop -id " + window() + " WM_STATE _NET_WM_STATE");
        click_in_title_bar(from_right, y);
    }
    void click_switch() { click_header(switch_from_right, header_y); }
    void choose_quit() {
        click_header(menu_from_right, header_y);
        std::this_thread::sleep_for(400ms);  // the menu opens
        click_in_title_bar(quit_from_right, quit_y);
    }
    // The switch as drawn: on is the theme's blue, off is grey.
    bool switch_drawn_on() {
        auto g = geometry();
        X11Observer looker;
        XImage* image = XGetImage(looker.display(), looker.root(), g.x + g.width - switch_from_right - 20,
                                  g.y + header_y - 8, 40, 16, AllPlanes, ZPixmap);
        if (image == nullptr) return false;
        int blue = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 40; ++x) {
                unsigned long pixel = XGetPixel(image, x, y);
                int r = (pixel >> 16) & 0xff, b = pixel & 0xff;
                blue += b > r + 80 ? 1 : 0;
            }
        XDestroyImage(image);
        return blue > 60;
    }

    std::vector<bool> heartbeat_switches() {
        std::vector<bool> out;
        for (const auto& r : requests_to("POST", "/api/hands/heartbeat"))
            out.push_back(json::parse_strict(r.body)->value("enabled", true));
        return out;
    }
    std::string status_of(const std::string& op) { return sim.operation(op)->status; }
    std::optional<std::string> final_message(const std::string& op) {
        auto seen = sim.operation(op);
        if (!seen || seen->history.empty()) return std::nullopt;
        return seen->history.back().message;
    }
    bool finished(const std::string& op) { return status_of(op) == "done" || status_of(op) == "failed"; }
    std::string enabled_file() { return read_file(home.data_dir() / "enabled.json"); }
    bool logged(const std::string& line) { return read_file(home.log_file()).find(line) != std::string::npos; }
};

}  // namespace

TEST_F(WindowControl, WithoutATrayTheHeaderShowsTheTaskItsSwitchPausesAndResumesAndItsMenuQuits) {
    sign_in_stored();
    auto task = sim.queue_operation(hand.id, "computer_use", Json{{"goal", "一直等"}}, "长任务");
    sim.set_default_answer(task, wait_a_second());
    start_client();
    ASSERT_TRUE(eventually([&] { return header_state() == "Velto · 正在执行：长任务"; }, 20s)) << header_state();
    ASSERT_TRUE(eventually([&] { return sim.operation(task)->step_requests.size() >= 2; }, 15s));
    // The window has stepped aside for the task; without a tray it waits in the task bar.
    EXPECT_TRUE(iconic());

    // The person brings it back and turns remote control off in the header.
    std::size_t beats_before = heartbeat_switches().size();
    click_switch();
    ASSERT_TRUE(eventually([&] { return status_of(task) == "failed"; }, 5s));
    EXPECT_EQ(final_message(task), "已在本机暂停远程操控");
    EXPECT_EQ(enabled_file(), R"({"enabled":false})");
    ASSERT_TRUE(eventually([&] { return heartbeat_switches().size() > beats_before; }, 15s));
    EXPECT_FALSE(heartbeat_switches().back());
    EXPECT_TRUE(eventually([&] { return header_state() == "Velto · 已登录 · 已禁用"; }, 5s)) << header_state();
    EXPECT_FALSE(switch_drawn_on());
    EXPECT_TRUE(logged("已在本机暂停远程操控（窗口开关）"));

    // And on again: the next operation runs at once.
    auto check = sim.queue_operation(hand.id, "check_connection");
    click_switch();
    ASSERT_TRUE(eventually([&] { return status_of(check) == "done"; }, 5s));
    EXPECT_EQ(enabled_file(), R"({"enabled":true})");
    EXPECT_TRUE(heartbeat_switches().back());
    EXPECT_TRUE(eventually([&] { return header_state() == "Velto · 已登录 · 已启用"; }, 5s)) << header_state();
    EXPECT_TRUE(switch_drawn_on());
    EXPECT_TRUE(logged("已在本机恢复远程操控（窗口开关）"));

    // The header's menu quits as the tray's "退出" does: goodbye, exit 0.
    choose_quit();
    EXPECT_EQ(client().wait_for(5s), 0);
    auto beats = requests_to("POST", "/api/hands/heartbeat");
    ASSERT_FALSE(beats.empty());
    EXPECT_EQ(json::parse_strict(beats.back().body)->value("online", true), false);
}

TEST_F(WindowControl, SignedOutWithoutATrayTheHeaderMenuQuitsWithoutAGoodbye) {
    start_client();
    ASSERT_TRUE(eventually([&] { return header_state() == "Velto · 未登录"; }, 20s)) << header_state();
    choose_quit();
    EXPECT_EQ(client().wait_for(5s), 0);
    EXPECT_TRUE(requests_to("POST", "/api/hands/heartbeat").empty());
}

TEST_F(WindowControl, TheTrayAndTheWindowsSwitchStayInStep) {
    SniWatcher watcher;
    sign_in_stored();
    start_client();
    // A last guard: the tray comes once the client's start-up is through, up to 18 s on two busy cores.
    ASSERT_TRUE(eventually([&] { return watcher.menu_labels().has_value(); }, 60s));
    ASSERT_TRUE(eventually([&] { return in_sight(); }, 10s));
    ASSERT_TRUE(eventually([&] { return switch_drawn_on(); }, 5s));

    // The tray pauses: the window's switch goes off.
    ASSERT_TRUE(watcher.click("暂停远程操控"));
    EXPECT_TRUE(eventually([&] { return !switch_drawn_on(); }, 5s));
    EXPECT_EQ(header_state(), "Velto · 已登录 · 已禁用");
    EXPECT_TRUE(logged("已在本机暂停远程操控（托盘菜单）"));

    // The window resumes: the tray follows.
    click_switch();
    EXPECT_TRUE(eventually(
        [&] {
            return watcher.menu_labels() == std::vector<std::string>{"打开", "暂停远程操控", "登录时启动", "-", "退出"};
        },
        5s));
    EXPECT_EQ(watcher.item_title(), "Velto · 已登录 · " + sim.base_url() + " · 已启用");
    EXPECT_TRUE(switch_drawn_on());
    EXPECT_EQ(enabled_file(), R"({"enabled":true})");
    EXPECT_TRUE(logged("已在本机恢复远程操控（窗口开关）"));

    // And the window pauses: the tray follows.
    click_switch();
    EXPECT_TRUE(eventually(
        [&] {
            return watcher.menu_labels() == std::vector<std::string>{"打开", "恢复远程操控", "登录时启动", "-", "退出"};
        },
        5s));
    EXPECT_EQ(watcher.item_title(), "Velto · 已登录 · " + sim.base_url() + " · 已禁用");
}

TEST_F(WindowControl, TheStopKeyStopsALongTypingAndOurOwnInputNeverPresses) {
    X11Observer observer;
    // Typed text goes to a window of the test's own.
    Window sink = observer.window(1100, 700, 300, 200, 0x202020, KeyPressMask);
    // It confirms the keys it has read when asked, as toolkits' windows do (answered in count_keys).
    Atom ping = XInternAtom(observer.display(), "_NET_WM_PING", False);
    XSetWMProtocols(observer.display(), sink, &ping, 1);
    sign_in_stored();
    start_client();
    ASSERT_TRUE(eventually([&] { return in_sight(); }, 20s));
    ASSERT_TRUE(eventually([&] { return logged("停止键：在任何窗口按 Ctrl+Alt+Pause 即暂停远程操控"); }, 5s));
    XSetInputFocus(observer.display(), sink, RevertToParent, CurrentTime);
    XSync(observer.display(), False);

    // Operations that name the chord, type its characters or press a combination with the same
    // modifiers never pause.
    auto chord = sim.queue_operation(hand.id, "key_press", Json{{"key", "pause"}, {"modifiers", {"ctrl", "alt"}}});
    auto words = sim.queue_operation(hand.id, "type_text", Json{{"text", "Ctrl+Alt+Pause"}});
    auto combo = sim.queue_operation(hand.id, "key_press", Json{{"key", "end"}, {"modifiers", {"ctrl", "alt"}}});
    ASSERT_TRUE(eventually([&] { return finished(chord) && finished(words) && finished(combo); }, 20s));
    EXPECT_EQ(status_of(chord), "failed") << "no operation can press the stop key";
    EXPECT_EQ(status_of(words), "done");
    EXPECT_EQ(status_of(combo), "done");
    EXPECT_FALSE(std::filesystem::exists(home.data_dir() / "enabled.json"));
    EXPECT_FALSE(logged("（停止键）"));
    (void)observer.events(100ms);  // what these typed into the sink
    ASSERT_TRUE(eventually([&] { return in_sight(); }, 10s)) << "the window is back after the operations";
    XSetInputFocus(observer.display(), sink, RevertToParent, CurrentTime);
    XSync(observer.display(), False);

    // 4,000 different characters outside the layout: each borrows a keycode, as a long Chinese text
    // does, which makes the typing take many seconds.
    const std::size_t chars = 4000;
    std::u32string wide;
    for (std::size_t i = 0; i < chars; ++i) wide.push_back(static_cast<char32_t>(0x4E00 + i));
    const std::string text = text::encode(wide);
    auto typing = sim.queue_operation(hand.id, "type_text", Json{{"text", text}}, "长输入");
    std::size_t typed = 0;
    // Takes what has arrived so far, without waiting for the typing to pause.
    auto count_keys = [&] {
        XSync(observer.display(), False);
        while (XPending(observer.display()) > 0) {
            XEvent event;
            XNextEvent(observer.display(), &event);
            typed += event.type == KeyPress ? 1 : 0;
            if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == ping) {
                event.xclient.window = observer.root();
                XSendEvent(observer.display(), observer.root(), False,
                           SubstructureNotifyMask | SubstructureRedirectMask, &event);
            }
        }
    };
    ASSERT_TRUE(eventually(
        [&] {
            count_keys();
            return typed >= 20;
        },
        20s));

    // A person presses the chord (another X client sends it).
    run_command("xdotool key ctrl+alt+Pause");
    const auto pressed_at = std::chrono::steady_clock::now();
    auto last_key_at = pressed_at;
    ASSERT_TRUE(eventually(
        [&] {
            std::size_t before = typed;
            count_keys();
            if (typed > before) last_key_at = std::chrono::steady_clock::now();
            return finished(typing);
        },
        10s));
    std::this_thread::sleep_for(500ms);
    count_keys();
    EXPECT_EQ(status_of(typing), "failed");
    EXPECT_EQ(final_message(typing), "已在本机暂停远程操控");
    EXPECT_LT(typed, chars) << "the rest of the text is not typed";
    std::printf(
        "stop key: typing stopped %lld ms after the press, %zu of %zu characters typed\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(last_key_at - pressed_at).count()),
        typed, chars);
    EXPECT_EQ(enabled_file(), R"({"enabled":false})");
    EXPECT_TRUE(logged("已在本机暂停远程操控（停止键）"));
    EXPECT_TRUE(observer.keys_down().empty());
}

TEST_F(WindowControl, RemoteInputNeverReachesTheHandsOwnWindow) {
    sign_in_stored();
    start_client();
    ASSERT_TRUE(eventually([&] { return in_sight(); }, 20s));
    ASSERT_TRUE(wait_request("GET", "/app"));
    std::this_thread::sleep_for(700ms);  // the workspace has painted
    // The window is in front and has the keyboard, its page the focus.
    click_in_window(40, 300);
    auto g = geometry();
    const int middle_x = g.x + g.width / 2, middle_y = g.y + g.height / 2;

    std::vector<std::string> ops = {
        sim.queue_operation(hand.id, "type_text", Json{{"text", "velto "}}),
        sim.queue_operation(hand.id, "key_press", Json{{"key", "tab"}, {"modifiers", {"shift"}}}),
        sim.queue_operation(hand.id, "key_press", Json{{"key", "space"}}),
        sim.queue_operation(hand.id, "mouse_click", Json{{"x", middle_x}, {"y", middle_y}}),
        sim.queue_operation(hand.id, "key_press", Json{{"key", "enter"}}),
        sim.queue_operation(hand.id, "type_text", Json{{"text", " "}}),
    };
    ASSERT_TRUE(
        eventually([&] { return std::ranges::all_of(ops, [&](const std::string& op) { return finished(op); }); }, 30s));
    for (const auto& op : ops) EXPECT_EQ(status_of(op), "done") << op << " " << final_message(op).value_or("");

    // The page heard none of it: nobody signed out, the Hand is still signed in and online.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(requests_to("POST", "/api/auth/logout").empty());
    EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "session.json"));
    auto beats = requests_to("POST", "/api/hands/heartbeat").size();
    EXPECT_TRUE(wait_request("POST", "/api/hands/heartbeat", beats + 1, 15s));
    EXPECT_EQ(header_state(), "Velto · 已登录 · 已启用");
    // The window is back as it was: in front.
    EXPECT_TRUE(eventually([&] { return in_sight(); }, 5s));
    EXPECT_TRUE(client().running());
}
