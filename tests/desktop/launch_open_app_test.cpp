#include <gtest/gtest.h>
// Xlib's macros (None, Bool, ...) must come after gtest.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "launch/app_launch.hpp"
#include "platform/linux/gio/linux_launch_platform.hpp"
#include "platform/linux/x11/ewmh_windows.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace std::chrono_literals;
namespace vt = velto::testing;
namespace fs = std::filesystem;

namespace {

// The launcher over the real Linux desktop facilities, as the app wires it.
Sentence<std::string> open_app(std::string_view name) {
    platform::LinuxLaunchPlatform linux_desktop;
    return app_launch::open_app_with(linux_desktop, name);
}

// A plain client window with a class and a title, kept open by its own connection.
class TestWindow {
public:
    TestWindow(const std::string& title, std::string instance, std::string klass) : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) throw std::runtime_error("no display");
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 20, 20, 300, 200, 0, 0, 0xffffff);
        XClassHint hint{instance.data(), klass.data()};
        XSetClassHint(display_, window_, &hint);
        XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                        XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
        XMapWindow(display_, window_);
        XSync(display_, False);
    }
    ~TestWindow() {
        XDestroyWindow(display_, window_);
        XCloseDisplay(display_);
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;
    Window id() const { return window_; }

private:
    Display* display_;
    Window window_ = None;
};

// What an independent observer sees: the root's _NET_ACTIVE_WINDOW and the keyboard focus.
struct Observer {
    Display* display = XOpenDisplay(nullptr);
    ~Observer() { XCloseDisplay(display); }

    Window active_window() const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False), 0, 1,
                           False, XA_WINDOW, &type, &format, &count, &after, &data);
        Window active =
            (data != nullptr && count == 1) ? static_cast<Window>(*reinterpret_cast<unsigned long*>(data)) : None;
        if (data != nullptr) XFree(data);
        return active;
    }
    Window focus() const {
        Window focused = None;
        int revert = 0;
        XGetInputFocus(display, &focused, &revert);
        return focused;
    }
};

bool listed(Window window) {
    auto windows = platform::list_x11_windows();
    return windows && std::any_of(windows->begin(), windows->end(), [&](const auto& w) { return w.id == window; });
}

// A temporary desktop: a private display, its own applications folders, a harmless program that leaves
// a marker file, and a search path folder of our own.
class LaunchOnDesktop : public ::testing::Test {
protected:
    vt::TempDir dir;
    fs::path user_apps = dir.path() / "data" / "applications";
    fs::path system_apps = dir.path() / "system" / "applications";
    fs::path bin = dir.path() / "bin";
    fs::path markers = dir.path() / "markers";
    std::optional<vt::Xvfb> screen;
    std::vector<std::unique_ptr<vt::ScopedEnv>> env;

    // The window manager reads its theme through XDG_DATA_DIRS, so the display starts before the
    // application folders are pointed at ours.
    void start_desktop(bool with_window_manager) {
        screen.emplace(1024, 768, with_window_manager);
        for (const auto& folder : {user_apps, system_apps, bin, markers}) fs::create_directories(folder);
        write_program(bin / "velto-mark");
        const char* old_path = std::getenv("PATH");
        for (auto [name, value] : std::vector<std::pair<std::string, std::optional<std::string>>>{
                 {"HOME", dir.path().string()},
                 {"XDG_DATA_HOME", (dir.path() / "data").string()},
                 {"XDG_DATA_DIRS", (dir.path() / "system").string()},
                 {"LANGUAGE", std::nullopt},
                 {"LC_ALL", "C"},
                 {"PATH", bin.string() + ":" + (old_path != nullptr ? old_path : "/usr/bin:/bin")},
             })
            env.push_back(std::make_unique<vt::ScopedEnv>(name, value));
    }

    static void write_program(const fs::path& file) {
        std::ofstream(file) << "#!/bin/sh\ntouch \"$1\"\n";
        fs::permissions(file, fs::perms::owner_all);
    }

    void add_entry(const fs::path& folder, const std::string& file, const std::string& names,
                   const std::string& marker) {
        std::ofstream(folder / file) << "[Desktop Entry]\nType=Application\n"
                                     << names << "\nExec=" << (bin / "velto-mark").string() << " "
                                     << (markers / marker).string() << "\n";
    }

    // Xcode sits in the folder searched first; Visual Studio Code must still win a query for "code".
    void add_editors() {
        add_entry(user_apps, "com.apple.dt.Xcode.desktop", "Name=Xcode", "xcode");
        add_entry(system_apps, "code.desktop", "Name=Visual Studio Code\nStartupWMClass=Code", "vscode");
    }

    bool marked(const std::string& marker) const { return fs::exists(markers / marker); }
};

}  // namespace

TEST_F(LaunchOnDesktop, LaunchesTheBestEntryOverNearMatches) {
    start_desktop(true);
    add_editors();
    EXPECT_EQ(open_app("code"), "已打开「Visual Studio Code」");
    EXPECT_TRUE(vt::eventually([&] { return marked("vscode"); }, 30s));
    EXPECT_FALSE(marked("xcode"));
}

TEST_F(LaunchOnDesktop, MatchesTranslatedNames) {
    start_desktop(true);
    add_entry(system_apps, "org.example.TextEditor.desktop", "Name=Text Editor\nName[zh_CN]=文本编辑器", "editor");
    EXPECT_EQ(open_app(" 文本编辑器 "), "已打开「Text Editor」");
    EXPECT_TRUE(vt::eventually([&] { return marked("editor"); }, 30s));
}

TEST_F(LaunchOnDesktop, BringsTheRunningWindowToTheFront) {
    start_desktop(true);
    add_editors();
    Observer observer;
    TestWindow editor("main.cpp - Visual Studio Code", "code", "Code");
    // Last guards below: each wait ends on its event; a window manager starting on busy cores took over
    // 10 s to list a new window.
    ASSERT_TRUE(vt::eventually([&] { return listed(editor.id()); }, 30s));
    TestWindow other("notes", "notes", "Notes");
    ASSERT_TRUE(vt::eventually([&] { return observer.active_window() == other.id(); }, 30s));

    EXPECT_EQ(open_app("vs code"), "「Visual Studio Code」已在运行，已切到现有窗口");
    EXPECT_TRUE(vt::eventually([&] { return observer.active_window() == editor.id(); }, 30s));
    EXPECT_FALSE(marked("vscode"));  // nothing new was started
}

TEST_F(LaunchOnDesktop, FocusesTheWindowWithoutAWindowManager) {
    start_desktop(false);
    Observer observer;
    TestWindow terminal("~", "xterm", "XTerm");
    TestWindow other("notes", "notes", "Notes");
    ASSERT_TRUE(vt::eventually([&] { return listed(terminal.id()) && listed(other.id()); }, 30s));

    EXPECT_EQ(open_app("XTerm"), "「XTerm」已在运行，已切到现有窗口");
    EXPECT_EQ(observer.focus(), terminal.id());
}

TEST_F(LaunchOnDesktop, FallsBackToProgramsOnTheSearchPath) {
    start_desktop(true);
    // Started by name with no arguments, so the program itself knows where its marker goes.
    std::ofstream(bin / "velto-probe") << "#!/bin/sh\ntouch " << (markers / "probe").string() << "\n";
    fs::permissions(bin / "velto-probe", fs::perms::owner_all);
    EXPECT_EQ(open_app("velto-probe"), "已打开「velto-probe」");
    EXPECT_TRUE(vt::eventually([&] { return marked("probe"); }, 30s));

    EXPECT_EQ(open_app("no-such-velto-app"), std::unexpected(std::string("本机找不到名为「no-such-velto-app」的应用")));
}
