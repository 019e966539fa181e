#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/gio/desktop_entries.hpp"
#include "test_env.hpp"

using namespace velto;
namespace vt = velto::testing;
namespace fs = std::filesystem;

namespace {

void write(const fs::path& file, const std::string& body) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << body;
}

std::vector<std::string> paths_of(const std::vector<app_launch::AppEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.path.string());
    return out;
}

}  // namespace

TEST(DesktopEntries, RootsFollowXdgVariables) {
    using Roots = std::vector<fs::path>;
    const fs::path user_flatpak = "/h/.local/share/flatpak/exports/share/applications";
    const fs::path flatpak = "/var/lib/flatpak/exports/share/applications";
    const fs::path snap = "/var/lib/snapd/desktop/applications";
    const Roots defaults{"/h/.local/share/applications",
                         "/usr/local/share/applications",
                         "/usr/share/applications",
                         user_flatpak,
                         flatpak,
                         snap};
    struct Case {
        std::optional<std::string> data_home, data_dirs;
        Roots expected;
    };
    for (const auto& [data_home, data_dirs, expected] : std::vector<Case>{
             {"/d", "/a:relative:/b/",
              Roots{"/d/applications", "/a/applications", "/b/applications", user_flatpak, flatpak, snap}},
             {std::nullopt, std::nullopt, defaults},
             {"", "", defaults},
             // a relative home is ignored; a folder listed twice is searched once, at its first place
             {"rel", "/var/lib/flatpak/exports/share",
              Roots{"/h/.local/share/applications", flatpak, user_flatpak, snap}},
         }) {
        vt::ScopedEnv home("HOME", "/h");
        vt::ScopedEnv xdg_home("XDG_DATA_HOME", data_home);
        vt::ScopedEnv xdg_dirs("XDG_DATA_DIRS", data_dirs);
        EXPECT_EQ(platform::application_roots(), expected) << data_home.value_or("(unset)");
    }
}

TEST(DesktopEntries, ReadsShownApplicationsOnly) {
    vt::TempDir dir;
    vt::ScopedEnv language("LANGUAGE", std::nullopt);
    vt::ScopedEnv all("LC_ALL", "C");
    const std::string head = "[Desktop Entry]\nType=Application\nExec=true\n";
    struct Case {
        std::string body;
        std::optional<std::string> name;
    };
    for (const auto& [body, name] : std::vector<Case>{
             {head + "Name=Calculator\n", "Calculator"},
             {head + "Name=Calculator\nNoDisplay=true\n", std::nullopt},
             {head + "Name=Calculator\nHidden=true\n", std::nullopt},
             {head + "Name=Calculator\nTryExec=/nonexistent/calc\n", std::nullopt},
             {head + "Name=Calculator\nTryExec=sh\n", "Calculator"},
             {"[Desktop Entry]\nType=Application\nName=Gone\nExec=/nonexistent/gone --new\n", std::nullopt},
             {head, std::nullopt},
             {"[Desktop Entry]\nType=Link\nName=Site\nURL=http://127.0.0.1/\n", std::nullopt},
             {"not a key file", std::nullopt},
         }) {
        write(dir.path() / "e.desktop", body);
        auto read = platform::read_desktop_entry(dir.path() / "e.desktop");
        EXPECT_EQ(read ? std::optional(read->name) : std::nullopt, name) << body;
    }
    EXPECT_FALSE(platform::read_desktop_entry(dir.path() / "missing.desktop"));
}

TEST(DesktopEntries, KeepsEveryLanguagesNameAndTheWindowClass) {
    vt::TempDir dir;
    vt::ScopedEnv language("LANGUAGE", "zh_CN");
    write(dir.path() / "calc.desktop",
          "[Desktop Entry]\nType=Application\nExec=true\nName=Calculator\nName[zh_CN]=计算器\n"
          "Name[de]=Rechner\nName[fr]=Calculator\nGenericName=Rechenmaschine\nStartupWMClass=gnome-calculator\n");
    auto read = platform::read_desktop_entry(dir.path() / "calc.desktop");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name, "计算器");  // the current language's name is the one shown to the user
    std::vector<std::string> others = read->other_names;
    std::sort(others.begin(), others.end());
    EXPECT_EQ(others, (std::vector<std::string>{"Calculator", "Rechner"}));
    EXPECT_EQ(read->window_class, "gnome-calculator");
}

TEST(DesktopEntries, EarlierFoldersHideLaterOnesById) {
    vt::TempDir dir;
    fs::path user = dir.path() / "user", system = dir.path() / "system";
    const std::string app = "[Desktop Entry]\nType=Application\nExec=true\nName=";
    write(user / "editor.desktop", app + "Editor (user)\n");
    write(system / "editor.desktop", app + "Editor (system)\n");
    write(user / "gone.desktop", app + "Gone\nHidden=true\n");  // the user removed a system application
    write(system / "gone.desktop", app + "Gone\n");
    write(system / "kde/term.desktop", app + "Terminal (kde)\n");
    write(user / "kde-term.desktop", app + "Terminal (user)\n");
    write(system / "viewer.desktop", app + "Viewer\n");
    write(system / "readme.txt", "not an entry");

    auto entries = platform::discover_desktop_entries({user, system});
    auto paths = paths_of(entries);
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{(system / "viewer.desktop").string(), (user / "editor.desktop").string(),
                                               (user / "kde-term.desktop").string()}));
    EXPECT_EQ(platform::desktop_file_id(system, system / "kde/term.desktop"), "kde-term.desktop");
}
