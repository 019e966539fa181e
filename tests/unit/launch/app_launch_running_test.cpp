// Which running window answers a query when an installed application shares only part of its name.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "launch/app_match.hpp"

using namespace velto::app_launch;

namespace {

AppEntry desktop_entry_of(std::string name, std::string path, std::string window_class = {}) {
    return AppEntry{.name = std::move(name), .path = std::move(path), .other_names = {}, .window_class = window_class};
}

RunningWindow window_of(std::string title, std::string app_name) {
    RunningWindow w;
    w.title = std::move(title);
    w.app_name = std::move(app_name);
    return w;
}

}  // namespace

TEST(ChooseRunning, TheAskedNameComesBeforeAnEntryThatOnlySharesPartOfIt) {
    const auto velto = desktop_entry_of("Velto", "/usr/share/applications/velto-hand.desktop", "Velto-hand");
    const auto probe = window_of("Velto probe", "velto-probe");
    const auto hand = window_of("Velto", "velto-hand");
    struct Case {
        const char* label;
        std::string query;
        std::optional<AppEntry> best;
        std::vector<RunningWindow> shown;
        std::optional<ChosenWindow> chosen;
    };
    for (const auto& [label, query, best, shown, chosen] : std::vector<Case>{
             {"contained entry, own window", "velto-probe", velto, {probe}, ChosenWindow{0, "velto-probe"}},
             {"contained entry's window listed later",
              "velto-probe",
              velto,
              {probe, hand},
              ChosenWindow{0, "velto-probe"}},
             {"contained entry, only its window", "velto-probe", velto, {hand}, ChosenWindow{0, "Velto"}},
             {"prefix entry, own window",
              "wechat",
              desktop_entry_of("WeChat Beta", "/x/wechat-beta.desktop"),
              {window_of("", "WeChat")},
              ChosenWindow{0, "wechat"}},
             {"equal entry keeps its name", "velto", velto, {probe, hand}, ChosenWindow{1, "Velto"}},
             {"alias equal to the entry",
              "微信",
              desktop_entry_of("WeChat", "/x/wechat.desktop"),
              {window_of("聊天", "WeChat")},
              ChosenWindow{0, "WeChat"}},
             {"no entry", "velto-probe", std::nullopt, {hand, probe}, ChosenWindow{1, "velto-probe"}},
             {"nothing running", "velto-probe", velto, {}, std::nullopt},
         }) {
        auto got = choose_running(query, best, shown);
        ASSERT_EQ(got.has_value(), chosen.has_value()) << label;
        if (!got) continue;
        EXPECT_EQ(got->index, chosen->index) << label;
        EXPECT_EQ(got->display_name, chosen->display_name) << label;
    }
}
