// The language the person at this computer reads: --help, the argument errors and doctor under
// Chinese, C and English locales (the Chinese byte for byte as the client printed it before it had
// catalogues: tests/e2e/locale_golden), the desktop's reasons doctor shows in English, and the tray
// menu read over D-Bus, with what the Hub receives the same in both languages.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "client_on_x11.hpp"
#include "hub_operations.hpp"
#include "sni_watcher.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

const std::filesystem::path golden_dir = std::filesystem::path(VELTO_TEST_SOURCE_DIR) / "tests/e2e/locale_golden";

// The language variables as a reader sets them ("NAME=value"); the ones not given are unset.
using Locale = std::vector<std::string>;

// Chinese characters and full-width punctuation, read from their UTF-8 lead bytes (U+3000..U+9FFF,
// U+FF00..U+FFEF).
bool has_cjk(const std::string& text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        auto lead = static_cast<unsigned char>(text[i]);
        auto next = static_cast<unsigned char>(text[i + 1]);
        if ((lead >= 0xE3 && lead <= 0xE9) || (lead == 0xEF && (next == 0xBC || next == 0xBD || next == 0xBF)))
            return true;
    }
    return false;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Runs the client with a clean environment: the language variables given, a home of its own, no
// display and no session bus. Its standard output and error together.
std::string run_clean(const std::vector<std::string>& args, const Locale& locale, const std::filesystem::path& root,
                      const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv{"env",
                                  "-i",
                                  "PATH=/usr/bin:/bin",
                                  "HOME=" + root.string(),
                                  "XDG_CONFIG_HOME=" + (root / "config").string(),
                                  "XDG_DATA_HOME=" + (root / "data").string(),
                                  "XDG_STATE_HOME=" + (root / "state").string()};
    argv.insert(argv.end(), locale.begin(), locale.end());
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(client_binary());
    argv.insert(argv.end(), args.begin(), args.end());
    TempDir out_dir;
    auto out = out_dir.path() / "out";
    auto child = ChildProcess::spawn(argv, {}, out);
    child.wait_for(20s);
    return read_file(out);
}

struct LocaleCase {
    const char* name;
    Locale locale;
    bool english;
};

// gettext's order: LANGUAGE (ignored under C), LC_ALL, LC_MESSAGES, LANG.
const std::vector<LocaleCase> locale_cases = {
    {"nothing set", {}, false},
    {"C", {"LANG=C"}, false},
    {"POSIX", {"LC_ALL=POSIX"}, false},
    {"C.UTF-8", {"LANG=C.UTF-8"}, false},
    {"Chinese", {"LANG=zh_CN.UTF-8"}, false},
    {"C ignores LANGUAGE", {"LANG=C", "LANGUAGE=en"}, false},
    {"Chinese before English in LANGUAGE", {"LANG=en_US.UTF-8", "LANGUAGE=zh_CN:en"}, false},
    {"LC_ALL over LANG", {"LANG=en_US.UTF-8", "LC_ALL=zh_CN.UTF-8"}, false},
    {"English", {"LANG=en_US.UTF-8"}, true},
    {"LC_MESSAGES over LANG", {"LANG=zh_CN.UTF-8", "LC_MESSAGES=en_US.UTF-8"}, true},
    {"LANGUAGE over LANG", {"LANG=zh_CN.UTF-8", "LANGUAGE=en"}, true},
    {"a language without a catalogue, then English", {"LANG=en_US.UTF-8", "LANGUAGE=fr:en"}, true},
};

// The parts of a doctor report that differ from run to run or machine to machine.
std::string normalized(std::string report, const std::filesystem::path& root, int port) {
    report = replaced(report, root.string(), "HOME");
    report = replaced(report, "127.0.0.1:" + std::to_string(port), "127.0.0.1:9");
    report = replaced(report, "port " + std::to_string(port) + " ", "port 9 ");
    report = std::regex_replace(report, std::regex("after [0-9]+ ms"), "after 0 ms");
    return std::regex_replace(report, std::regex("WebKitGTK(：|: )[0-9.]+"), "WebKitGTK$1X");
}

}  // namespace

TEST(ReaderLanguage, HelpAndArgumentErrorsFollowTheLocale) {
    const std::string help = read_file(golden_dir / "help.txt");
    const std::string unknown = read_file(golden_dir / "unknown_option.txt");
    const std::string stray = read_file(golden_dir / "stray_argument.txt");
    ASSERT_FALSE(help.empty());
    for (const auto& c : locale_cases) {
        SCOPED_TRACE(c.name);
        TempDir root;
        auto shown_help = run_clean({"--help"}, c.locale, root.path());
        if (!c.english) {
            EXPECT_EQ(shown_help, help);
            continue;
        }
        EXPECT_TRUE(shown_help.starts_with("Usage: velto-hand [OPTION]\n")) << shown_help;
        EXPECT_FALSE(has_cjk(shown_help)) << shown_help;
        // Every option and file the Chinese help names is still named.
        for (const char* kept : {"--help", "--version", "--forget-local-login", "doctor", "VELTO_HUB_URL",
                                 "/etc/xdg/velto-hand/config.toml", "operations.jsonl", "Ctrl+Alt+Pause",
                                 "VELTO_GNOME_REMOTE=portal", "autostart/velto-hand.desktop"})
            EXPECT_NE(shown_help.find(kept), std::string::npos) << kept;
    }
    // The one-line errors, in the two languages.
    TempDir root;
    EXPECT_EQ(run_clean({"--bogus"}, {"LANG=zh_CN.UTF-8"}, root.path()), unknown);
    EXPECT_EQ(run_clean({"stray"}, {"LANG=C"}, root.path()), stray);
    EXPECT_EQ(run_clean({"--bogus"}, {"LANG=en_US.UTF-8"}, root.path()),
              "velto-hand: unknown option --bogus (see velto-hand --help)\n");
    EXPECT_EQ(run_clean({"stray"}, {"LANG=en_US.UTF-8"}, root.path()),
              "velto-hand: unexpected argument stray (see velto-hand --help)\n");
}

TEST(ReaderLanguage, DoctorFollowsTheLocale) {
    const std::string golden = read_file(golden_dir / "doctor_without_display.txt");
    ASSERT_FALSE(golden.empty());
    const int port = closed_port();
    const std::vector<std::string> hub{"VELTO_HUB_URL=http://127.0.0.1:" + std::to_string(port)};
    // The language is chosen once for the whole program: four cases say enough here.
    for (const auto& c : {locale_cases[1], locale_cases[4], locale_cases[8], locale_cases[9]}) {
        SCOPED_TRACE(c.name);
        TempDir root;
        auto report = normalized(run_clean({"doctor"}, c.locale, root.path(), hub), root.path(), port);
        if (!c.english) {
            EXPECT_EQ(report, normalized(golden, "HOME", 9));
            continue;
        }
        // The checks' names, marks, advice and the summary are ours and English; a detail made by the
        // desktop or network layers may carry their own words.
        std::istringstream lines(report);
        int checks = 0;
        for (std::string line; std::getline(lines, line);) {
            SCOPED_TRACE(line);
            if (line.starts_with("        → ")) {
                EXPECT_FALSE(has_cjk(line));
                continue;
            }
            if (line.starts_with("Result: ")) {
                EXPECT_EQ(line, "Result: 7 check(s) failed. Follow the hints above, then run velto-hand doctor again.");
                continue;
            }
            std::smatch m;
            ASSERT_TRUE(std::regex_search(line, m, std::regex("^(✓ pass|! note|✗ FAIL)  ([^:]+): ")));
            EXPECT_FALSE(has_cjk(m[2].str()));
            ++checks;
        }
        EXPECT_EQ(checks, 14);
        EXPECT_NE(report.find("✗ FAIL  Session: no graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set)"),
                  std::string::npos);
        EXPECT_NE(report.find("✓ pass  Sign-in file: HOME/data/velto-hand/session.json does not exist"),
                  std::string::npos);
    }
}

// The desktop's own reasons (an X display that is not there) reach the English reader in English,
// made from the same sentences the log keeps in Chinese.
TEST(ReaderLanguage, DoctorShowsTheDesktopsReasonsInTheReadersLanguage) {
    const std::string golden = read_file(golden_dir / "doctor_absent_display_en.txt");
    ASSERT_FALSE(golden.empty());
    const int port = closed_port();
    TempDir root;
    auto report = normalized(run_clean({"doctor"}, {"LANG=en_US.UTF-8"}, root.path(),
                                       {"VELTO_HUB_URL=http://127.0.0.1:" + std::to_string(port), "DISPLAY=:9999"}),
                             root.path(), port);
    EXPECT_EQ(report, normalized(golden, "HOME", 9));
    EXPECT_FALSE(has_cjk(report)) << report;
}

namespace {

class ReaderLanguageOnDesktop : public ClientOnX11 {
protected:
    ReaderLanguageOnDesktop() : ClientOnX11(1280, 800) {}

    // What the Hub keeps of each operation's reports: status and message, in order.
    using Reports = std::vector<std::pair<std::string, std::string>>;

    // Starts the signed-in client in the locale, reads its tray, pauses and resumes it from the menu,
    // lets it carry out operations that succeed and fail, and quits it from the menu. Gives what the
    // Hub received of the operations.
    Reports run_in(const Locale& locale, const std::vector<std::string>& menu, const std::string& title,
                   const std::string& pause, const std::string& resume, const std::string& quit) {
        auto hand = store_signed_in_hand(sim);
        EXPECT_TRUE(hand);
        if (!hand) return {};
        SniWatcher watcher;
        auto& shown = start_client({}, locale);
        EXPECT_TRUE(eventually([&] { return watcher.menu_labels() == menu; }, 20s)) << menu_text(watcher);
        EXPECT_TRUE(eventually([&] { return watcher.item_title() == title; }, 10s))
            << watcher.item_title().value_or("");

        EXPECT_TRUE(watcher.click(pause));
        EXPECT_TRUE(eventually([&] { return menu_has(watcher, resume); }, 5s)) << menu_text(watcher);
        EXPECT_TRUE(watcher.click(resume));
        EXPECT_TRUE(eventually([&] { return menu_has(watcher, pause); }, 5s)) << menu_text(watcher);

        const std::vector<std::pair<std::string, nlohmann::json>> operations = {
            {"mouse_move", {{"x", 200}, {"y", 150}}},
            {"open_url", {{"url", "ftp://example.test/file"}}},
            // No handler for it here: GIO's reason, which follows the locale, reaches the Hub in our words.
            {"open_url", {{"url", "http://example.test/"}}},
            {"mouse_click", {{"x", 10}, {"y", 10}, {"button", "thumb"}}},
            {"type_text", nlohmann::json::object()},
            {"open_app", {{"name", "no-such-application-here"}}},
        };
        std::vector<std::string> ids;
        for (const auto& [kind, payload] : operations) ids.push_back(sim.queue_operation(hand->id, kind, payload));
        Reports reports;
        for (const auto& id : ids) {
            EXPECT_TRUE(operation_finished(sim, id)) << id;
            // The final report; the ones before it depend on timing.
            auto operation = sim.operation(id);
            if (operation && !operation->history.empty())
                reports.emplace_back(operation->history.back().status,
                                     operation->history.back().message.value_or("<none>"));
        }
        EXPECT_TRUE(watcher.click(quit));
        EXPECT_EQ(shown.wait_for(15s), 0);
        return reports;
    }

    static bool menu_has(SniWatcher& watcher, const std::string& label) {
        auto labels = watcher.menu_labels();
        return labels && std::ranges::find(*labels, label) != labels->end();
    }
    static std::string menu_text(SniWatcher& watcher) {
        std::string text;
        for (const auto& label : watcher.menu_labels().value_or(std::vector<std::string>{})) text += label + " | ";
        return text;
    }
};

}  // namespace

TEST_F(ReaderLanguageOnDesktop, TheTrayFollowsTheLocaleAndTheHubHearsTheSameEither) {
    auto chinese = run_in({"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=zh_CN.UTF-8"},
                          {"打开", "暂停远程操控", "登录时启动", "-", "退出"},
                          "Velto · 已登录 · " + sim.base_url() + " · 已启用", "暂停远程操控", "恢复远程操控", "退出");
    auto english = run_in({"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=en_US.UTF-8"},
                          {"Open", "Pause remote control", "Start at login", "-", "Quit"},
                          "Velto · Signed in · " + sim.base_url() + " · enabled", "Pause remote control",
                          "Resume remote control", "Quit");

    // Six final reports, some with a sentence for the Hub.
    ASSERT_EQ(chinese.size(), 6u);
    EXPECT_EQ(english, chinese);
    EXPECT_EQ(chinese[2], std::make_pair(std::string("failed"), std::string("无法打开网页：不支持该操作")));
    EXPECT_TRUE(std::ranges::any_of(chinese, [](const auto& r) { return has_cjk(r.second); }));
    // The log file stays in Chinese whatever the reader's language.
    auto log = read_file(home.log_file());
    EXPECT_NE(log.find("已在本机暂停远程操控（托盘菜单）"), std::string::npos);
    EXPECT_EQ(log.find("Pause remote control"), std::string::npos);
}
