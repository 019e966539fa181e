// The GNOME backend under headless mutter with PipeWire: input reaches a native GTK window, text of
// any script arrives whole, the clipboard survives, and captures show what is on screen.

#include <fmt/format.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "desktop/keys.hpp"
#include "desktop/screen.hpp"
#include "mutter_probe_suite.hpp"
#include "platform/linux/glib/glib_ptr.hpp"
#include "platform/linux/gnome/backend.hpp"
#include "platform/linux/gnome/display_state.hpp"
#include "platform/linux/gnome/mutter_session.hpp"

namespace velto {
namespace {

namespace keys = desktop::keys;
using testing::GtkProbe;
using testing::HeadlessMutter;
using testing::MutterProbeSetup;
using testing::MutterProbeSuite;

constexpr const char* old_clipboard = "clipboard from before";

// The types a GTK window offers its text in: six, and a seventh, text/plain in its locale's own charset,
// when that locale is not UTF-8 (the probe runs in the locale of the environment, none on a fresh machine).
std::vector<std::string> gtk_text_types() {
    std::vector<std::string> types{"UTF8_STRING", "COMPOUND_TEXT", "TEXT", "STRING", "text/plain;charset=utf-8",
                                   "text/plain"};
    // GLib lets CHARSET name the charset whatever the locale says.
    std::string charset;
    if (const char* named = std::getenv("CHARSET"); named != nullptr && *named != '\0') {
        charset = named;
    } else {
        locale_t own = ::newlocale(LC_CTYPE_MASK, "", locale_t{});
        if (own == locale_t{}) own = ::newlocale(LC_CTYPE_MASK, "C", locale_t{});
        charset = ::nl_langinfo_l(CODESET, own);
        ::freelocale(own);
    }
    // GLib's own test for a UTF-8 charset.
    if (charset.find("UTF-8") == std::string::npos) types.push_back("text/plain;charset=" + charset);
    std::ranges::sort(types);
    return types;
}

// Every process this test started (the desktop, its bus, PipeWire, the probe), by walking /proc.
std::vector<pid_t> descendants() {
    std::map<pid_t, pid_t> parent;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) continue;
        std::istringstream rest(line.substr(line.rfind(')') + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parent[std::stoi(name)] = ppid;
    }
    std::vector<pid_t> out;
    for (const auto& [pid, ppid] : parent)
        for (pid_t up = ppid; up > 1; up = parent.contains(up) ? parent[up] : 0)
            if (up == getpid()) {
                out.push_back(pid);
                break;
            }
    return out;
}

// Puts this process and everything it started on two cores, each kept busy by a thread, for its
// lifetime: the compositor then takes its turns late, as on a loaded desktop, while this process goes on.
class BusyCores {
public:
    BusyCores() {
        cpu_set_t allowed;
        sched_getaffinity(0, sizeof(allowed), &allowed);
        std::vector<int> cores;
        for (int core = 0; core < CPU_SETSIZE && cores.size() < 2; ++core)
            if (CPU_ISSET(core, &allowed)) cores.push_back(core);
        cpu_set_t both;
        CPU_ZERO(&both);
        for (int core : cores) CPU_SET(core, &both);
        auto pids = descendants();
        pids.push_back(getpid());
        for (pid_t pid : pids) {
            std::error_code failed;
            for (const auto& task : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), failed)) {
                const pid_t tid = std::stoi(task.path().filename().string());
                cpu_set_t was;
                if (sched_getaffinity(tid, sizeof(was), &was) == 0 && sched_setaffinity(tid, sizeof(both), &both) == 0)
                    moved_.emplace_back(tid, was);
            }
        }
        for (int core : cores)
            spinners_.emplace_back([core](std::stop_token stop) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(core, &one);
                pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
                while (!stop.stop_requested()) {
                }
            });
    }
    ~BusyCores() {
        spinners_.clear();
        for (const auto& [tid, was] : moved_) sched_setaffinity(tid, sizeof(was), &was);
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::vector<std::pair<pid_t, cpu_set_t>> moved_;
    std::vector<std::jthread> spinners_;
};

// The compositor of this test's desktop, stopped for the object's lifetime (or until thaw()): it then
// answers nothing while the bus still carries what is sent to it.
class FrozenCompositor {
public:
    FrozenCompositor() {
        for (pid_t pid : descendants()) {
            std::ifstream comm(fmt::format("/proc/{}/comm", pid));
            std::string name;
            if (std::getline(comm, name) && name == "mutter") pid_ = pid;
        }
        if (pid_ > 0) ::kill(pid_, SIGSTOP);
    }
    ~FrozenCompositor() { thaw(); }
    FrozenCompositor(const FrozenCompositor&) = delete;
    FrozenCompositor& operator=(const FrozenCompositor&) = delete;
    bool frozen() const { return pid_ > 0; }
    void thaw() {
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

// Counts the calls of a method that go over the session bus, whoever makes them, as a bus monitor.
class CallWatch {
public:
    explicit CallWatch(std::string member) : member_(std::move(member)) {
        GError* error = nullptr;
        connection_.reset(g_dbus_connection_new_for_address_sync(
            std::getenv("DBUS_SESSION_BUS_ADDRESS"),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error));
        if (error != nullptr) g_error_free(error);
        if (!connection_) return;
        g_dbus_connection_add_filter(connection_.get(), &CallWatch::on_message, this, nullptr);
        const std::string rule = fmt::format("type='method_call',member='{}'", member_);
        const gchar* rules[] = {rule.c_str(), nullptr};
        GVariant* reply = g_dbus_connection_call_sync(connection_.get(), "org.freedesktop.DBus",
                                                      "/org/freedesktop/DBus", "org.freedesktop.DBus.Monitoring",
                                                      "BecomeMonitor", g_variant_new("(^asu)", rules, 0u), nullptr,
                                                      G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (error != nullptr) g_error_free(error);
        watching_ = reply != nullptr;
        if (reply != nullptr) g_variant_unref(reply);
    }
    ~CallWatch() {
        if (connection_) g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    }
    bool watching() const { return watching_; }
    // Waits until at least `count` calls went over the bus.
    bool wait_for(int count, std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (calls_.load() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return calls_.load() >= count;
    }

private:
    // Runs on GDBus's own thread.
    static GDBusMessage* on_message(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
        auto* self = static_cast<CallWatch*>(data);
        // The answers to this connection's own calls go on.
        if (!incoming || g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return message;
        const gchar* member = g_dbus_message_get_member(message);
        if (member != nullptr && self->member_ == member) ++self->calls_;
        g_object_unref(message);
        return nullptr;
    }

    std::string member_;
    glib::ObjectPtr<GDBusConnection> connection_;
    std::atomic<int> calls_{0};
    bool watching_ = false;
};

class GnomeBackend : public MutterProbeSuite<GnomeBackend> {
public:
    static MutterProbeSetup setup() { return {.probe = {.clipboard = old_clipboard}}; }

    // The probe puts old_clipboard on the clipboard at a right click, in a session of its own.
    static bool probe_takes_clipboard() {
        auto session = platform::gnome::Backend().open_session();
        return session->move_pointer({900, 300}) && session->click(desktop::MouseButton::Right, 1) &&
               probe_->next("clipboard-set").has_value();
    }

    // The clipboard as the probe window reads it at a middle click ("clipboard TEXT"), in a fresh session.
    static std::optional<std::string> clipboard_in_the_window() {
        auto session = platform::gnome::Backend().open_session();
        if (!session->move_pointer({900, 300}) || !session->click(desktop::MouseButton::Middle, 1)) return std::nullopt;
        return probe_->next("clipboard");
    }

    // Types the keys and Return in a fresh session; the line the probe's entry reported.
    static std::optional<std::string> enter(std::string_view text) {
        platform::gnome::Backend backend;
        auto session = backend.open_session();
        EXPECT_TRUE(session->check_input()) << session->check_input().error();
        auto typed = session->type_text(text, {});
        EXPECT_TRUE(typed) << typed.error();
        EXPECT_TRUE(session->tap_key(keys::enter));
        return probe_->next("activate ");
    }
};

TEST_F(GnomeBackend, ProbeFindsTheInterfaces) {
    EXPECT_TRUE(platform::gnome::remote_desktop_available());
    EXPECT_EQ(platform::gnome::path_summary(), "GNOME 桌面：经由 GNOME 的远程桌面与屏幕录制接口直接操作，无需每次确认");
}

TEST_F(GnomeBackend, MonitorsComeFromTheDisplayConfiguration) {
    auto session = platform::gnome::Backend().open_session();
    auto monitors = session->monitors();
    ASSERT_TRUE(monitors) << monitors.error();
    ASSERT_EQ(monitors->size(), 1u);
    EXPECT_EQ(monitors->front(), (desktop::Monitor{"Meta-0", 0, 0, 1280, 800, true}));
}

// The first key of a new session is lost unless the session is primed: every session here is new.
TEST_F(GnomeBackend, FirstKeyOfASessionArrives) {
    for (int run = 0; run < 3; ++run) {
        platform::gnome::Backend backend;
        auto session = backend.open_session();
        ASSERT_TRUE(session->tap_key('q'));
        ASSERT_TRUE(session->tap_key(keys::enter));
        EXPECT_EQ(probe_->next("activate "), "activate q") << "run " << run;
    }
}

// A key's release that the compositor handled late reached the window past its repeat delay, and the
// window typed the key twice ("qq", a second Return) on a busy desktop. A tap's release goes out right
// behind its press: with the compositor stopped, both are on the bus before it has answered either.
TEST_F(GnomeBackend, ATapsReleaseFollowsItsPressWithoutWaitingForItsAnswer) {
    platform::gnome::Backend backend;
    auto session = backend.open_session();
    ASSERT_TRUE(session->tap_key('a'));  // the session's devices are in place
    CallWatch calls("NotifyKeyboardKeysym");
    ASSERT_TRUE(calls.watching());
    FrozenCompositor compositor;
    ASSERT_TRUE(compositor.frozen());
    auto tapped = std::async(std::launch::async, [&] { return session->tap_key('q'); });
    const bool both_sent = calls.wait_for(2, std::chrono::seconds(3));
    compositor.thaw();
    EXPECT_TRUE(both_sent) << "the release waited for the press's answer";
    ASSERT_TRUE(tapped.get());
    ASSERT_TRUE(session->tap_key(keys::enter));
    EXPECT_EQ(probe_->next("activate "), "activate aq");
}

TEST_F(GnomeBackend, ClickLandsOnThePixel) {
    auto session = platform::gnome::Backend().open_session();
    ASSERT_TRUE(session->check_input());
    for (desktop::Point at : {desktop::Point{333, 555}, {640, 400}, {1279, 799}, {5, 700}, {1000, 10}}) {
        ASSERT_TRUE(session->move_pointer(at));
        ASSERT_TRUE(session->click(desktop::MouseButton::Left, 1));
        const std::string expected = fmt::format("1 {} {}", at.x, at.y);
        EXPECT_EQ(probe_->next("press "), "press " + expected);
        EXPECT_EQ(probe_->next("release "), "release " + expected);
        EXPECT_EQ(session->pointer_position(), at);
    }
    EXPECT_FALSE(session->move_pointer({1280, 10})) << "a point beside the only monitor";
}

TEST_F(GnomeBackend, RightAndDoubleClicks) {
    auto session = platform::gnome::Backend().open_session();
    ASSERT_TRUE(session->move_pointer({700, 300}));
    ASSERT_TRUE(session->click(desktop::MouseButton::Right, 1));
    EXPECT_EQ(probe_->next("press "), "press 3 700 300");
    ASSERT_TRUE(session->click(desktop::MouseButton::Left, 2));
    EXPECT_EQ(probe_->next("press "), "press 1 700 300");
    EXPECT_EQ(probe_->next("press "), "press 1 700 300");
}

// The way a probe's scroll line went: a wheel click names it, a smooth step has the sign of its one moving
// axis; a smooth step that goes nowhere (the end of a scroll) is empty.
std::string scroll_direction(const std::optional<std::string>& line) {
    if (!line) return "none";
    double dx = 0, dy = 0;
    if (std::sscanf(line->c_str(), "scroll smooth %lf %lf", &dx, &dy) == 2) {
        if (dx == 0 && dy != 0) return dy > 0 ? "down" : "up";
        if (dy == 0 && dx != 0) return dx > 0 ? "right" : "left";
        if (dx == 0 && dy == 0) return "";
        return *line;
    }
    return line->starts_with("scroll ") ? line->substr(7) : *line;
}

TEST_F(GnomeBackend, AScrollArrivesWhereThePointerIs) {
    auto session = platform::gnome::Backend().open_session();
    ASSERT_TRUE(session->check_input());
    ASSERT_TRUE(session->move_pointer({640, 400}));
    ASSERT_TRUE(session->scroll(2, 0));
    ASSERT_TRUE(session->scroll(-1, 0));
    ASSERT_TRUE(session->scroll(0, 1));
    // The toolkit may report a notch as a wheel click or a smooth step: the ways, in order, are what count.
    std::vector<std::string> ways;
    while (auto line = probe_->next("scroll ", std::chrono::milliseconds(1500)))
        if (auto way = scroll_direction(line); !way.empty()) ways.push_back(way);
    // GTK 3 on Wayland names a discrete step to the right "left" (so it does under sway too): the
    // horizontal notch is checked for its axis only.
    ASSERT_EQ(ways.size(), 4u) << ::testing::PrintToString(ways);
    EXPECT_EQ(std::vector(ways.begin(), ways.begin() + 3), (std::vector<std::string>{"down", "down", "up"}));
    EXPECT_TRUE(ways[3] == "left" || ways[3] == "right") << ways[3];
}

TEST_F(GnomeBackend, MixedScriptsArriveExactlyAndTheClipboardIsKept) {
    ASSERT_TRUE(probe_takes_clipboard());
    for (std::string_view text : {"Hi 你好 ✓ done", "é€ and 日本語, then ASCII", "✓"}) {
        EXPECT_EQ(enter(text), "activate " + std::string(text));
    }
    // Read back by the window itself after every session has ended.
    EXPECT_EQ(clipboard_in_the_window(), std::string("clipboard ") + old_clipboard);
}

// The compositor refuses a read of the clipboard until its side of the read before has ended, which
// comes a moment after the last byte: reads one after the other lost types now and then.
TEST_F(GnomeBackend, EveryTypeOfTheClipboardIsReadEveryTime) {
    auto monitors = platform::gnome::current_monitors();
    ASSERT_TRUE(monitors) << monitors.error();
    auto session = platform::gnome::MutterSession::open(*monitors);
    ASSERT_TRUE(session) << session.error();
    auto& s = **session;
    ASSERT_TRUE(s.read_clipboard());  // the session hears of the owner's types from now on
    // The probe takes the clipboard at a right click.
    ASSERT_TRUE(s.move_in("Meta-0", 900.5, 300.5));
    ASSERT_TRUE(s.button(platform::gnome::EvdevButton::Right, true));
    ASSERT_TRUE(s.button(platform::gnome::EvdevButton::Right, false));
    ASSERT_TRUE(probe_->next("clipboard-set"));
    s.pump(std::chrono::milliseconds(200));

    for (int round = 0; round < 200; ++round) {
        auto content = s.read_clipboard();
        ASSERT_TRUE(content) << content.error();
        std::vector<std::string> types;
        for (const auto& [type, bytes] : content->by_type) {
            types.push_back(type);
            if (type == "text/plain;charset=utf-8") {
                EXPECT_EQ(bytes, old_clipboard);
            }
        }
        std::ranges::sort(types);
        ASSERT_EQ(types, gtk_text_types()) << "round " << round;
    }
}

// The compositor keeps its own copy of what a session put on the clipboard and serves it once the session
// has stopped; it stores that copy over a few turns of its main loop. A session that stopped at once after
// a lone paste took the user's clipboard with it whenever the compositor was slow to take those turns.
TEST_F(GnomeBackend, TheClipboardOutlivesASessionThatEndsRightAfterAPaste) {
    ASSERT_TRUE(probe_takes_clipboard());
    for (int round = 0; round < 5; ++round) {
        {
            // The desktop and this process share two busy cores while the session ends.
            BusyCores busy;
            platform::gnome::Backend backend;
            auto session = backend.open_session();
            ASSERT_TRUE(session->type_text("你好", {}));
        }
        ASSERT_EQ(clipboard_in_the_window(), std::string("clipboard ") + old_clipboard) << "round " << round;
    }
    // Every paste went in, and the entry is emptied for the tests after.
    auto session = platform::gnome::Backend().open_session();
    ASSERT_TRUE(session->tap_key(keys::enter));
    EXPECT_EQ(probe_->next("activate "), "activate 你好你好你好你好你好");
}

TEST_F(GnomeBackend, ShortcutsWithHeldModifiers) {
    platform::gnome::Backend backend;
    auto session = backend.open_session();
    ASSERT_TRUE(session->type_text("abc", {}));
    ASSERT_TRUE(session->press_key(keys::shift_l));
    ASSERT_TRUE(session->tap_key('d'));
    ASSERT_TRUE(session->release_key(keys::shift_l));
    ASSERT_TRUE(session->tap_key(keys::enter));
    EXPECT_EQ(probe_->next("activate "), "activate abcD");
}

// A step that fails after pressing leaves the release to the end of the session.
TEST_F(GnomeBackend, NothingStaysPressedAfterAHalfDoneAction) {
    {
        auto session = platform::gnome::Backend().open_session();
        ASSERT_TRUE(session->press_key(keys::shift_l));
        ASSERT_TRUE(session->press_key(keys::control_l));
    }
    EXPECT_EQ(enter("xy"), "activate xy") << "Shift or Ctrl still down";

    auto monitors = platform::gnome::current_monitors();
    ASSERT_TRUE(monitors) << monitors.error();
    {
        auto session = platform::gnome::MutterSession::open(*monitors);
        ASSERT_TRUE(session) << session.error();
        ASSERT_TRUE((*session)->move_in("Meta-0", 800.5, 500.5));
        ASSERT_TRUE((*session)->button(platform::gnome::EvdevButton::Left, true));
        EXPECT_EQ(probe_->next("press "), "press 1 800 500");
    }
    EXPECT_EQ(probe_->next("release "), "release 1 800 500");
}

TEST_F(GnomeBackend, InterruptStopsBetweenCharacters) {
    platform::gnome::Backend backend;
    auto session = backend.open_session();
    int asked = 0;
    auto typed = session->type_text("abcd", [&]() -> std::optional<std::string> {
        if (++asked == 3) return std::string("用户接管了鼠标");
        return std::nullopt;
    });
    ASSERT_FALSE(typed);
    EXPECT_EQ(typed.error(), "用户接管了鼠标");
    ASSERT_TRUE(session->tap_key(keys::enter));
    EXPECT_EQ(probe_->next("activate "), "activate ab");
}

TEST_F(GnomeBackend, CaptureShowsTheWindowPixelForPixel) {
    auto session = platform::gnome::Backend().open_session();
    ASSERT_TRUE(session->check_capture());
    auto monitors = session->monitors();
    ASSERT_TRUE(monitors);
    auto shot = session->capture(monitors->front());
    ASSERT_TRUE(shot) << shot.error();
    const auto& image = shot->image;
    ASSERT_EQ(image.width, 1280u);
    ASSERT_EQ(image.height, 800u);
    EXPECT_EQ(shot->origin_x, 0);
    EXPECT_EQ(shot->origin_y, 0);

    // Every pixel is the colour of its part of the picture.
    std::size_t wrong = 0;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const auto want = testing::probe_colour(int(x), int(y), int(image.width), int(image.height));
            const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
            if (std::abs(p[0] - want.r) > 3 || std::abs(p[1] - want.g) > 3 || std::abs(p[2] - want.b) > 3 ||
                p[3] != 255)
                ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0u);

    // A second capture in the same session reads a new frame.
    auto again = session->capture(monitors->front());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->image.rgba.size(), image.rgba.size());
}

// The readers of a process share PipeWire's thread: captures of several operations at once each get their
// frame, and the thread serves a reader that comes after they have all ended.
TEST_F(GnomeBackend, CapturesAtOnceAndAfterwardsEachGetTheirFrame) {
    const auto shot_is_the_window = [] {
        auto session = platform::gnome::Backend().open_session();
        if (auto allowed = session->check_capture(); !allowed) return allowed.error();
        auto shot = desktop::capture_display(*session, std::nullopt);
        if (!shot) return shot.error();
        if (shot->image.width != 1280u || shot->image.height != 800u) return std::string("wrong size");
        for (auto [x, y] : {std::pair{10, 10}, {640, 400}, {1270, 790}}) {
            const auto want = testing::probe_colour(x, y, 1280, 800);
            const std::uint8_t* p = &shot->image.rgba[(static_cast<std::size_t>(y) * 1280 + x) * 4];
            if (std::abs(p[0] - want.r) > 3 || std::abs(p[1] - want.g) > 3 || std::abs(p[2] - want.b) > 3)
                return fmt::format("pixel ({}, {}) is not the window's", x, y);
        }
        return std::string();
    };
    std::vector<std::future<std::string>> at_once;
    for (int i = 0; i < 3; ++i) at_once.push_back(std::async(std::launch::async, shot_is_the_window));
    for (auto& shot : at_once) EXPECT_EQ(shot.get(), "");
    EXPECT_EQ(shot_is_the_window(), "");
}

}  // namespace
}  // namespace velto
