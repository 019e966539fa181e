// Which way in operates a desktop, over every probed fact (Wayland globals, Mutter's answer, the desktop
// portal's offer), with the sentence, tray label and summary of each; and how the portal's consent is
// kept across starts, through the real token file in a temporary home.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/files.hpp"
#include "main/choose_desktop.hpp"
#include "platform/linux/gnome/backend.hpp"
#include "platform/linux/gnome/portal_consent.hpp"
#include "platform/linux/session_kind.hpp"
#include "state/portal_consent_token.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::platform;
using gnome::DirectAnswer;

namespace {

const std::vector<std::string> wlroots_globals = {"wl_seat", "wl_output", "zwlr_virtual_pointer_manager_v1",
                                                  "zwp_virtual_keyboard_manager_v1", "zwlr_screencopy_manager_v1"};
const std::vector<std::string> kwin_globals = {"wl_seat", "wl_output", "zxdg_output_manager_v1",
                                               "org_kde_kwin_fake_input", "org_kde_plasma_shell"};
const std::vector<std::string> bare_globals = {"wl_seat", "wl_output", "wl_shm", "xdg_wm_base"};

SessionFacts session(std::string desktop, std::optional<std::vector<std::string>> globals) {
    return SessionFacts{"wayland-0", std::nullopt, "wayland", desktop, globals, globals ? "" : "连接被拒绝"};
}

// A portal: its interface versions, and what its remote desktop drives and its screen cast records.
gnome::RouteFacts portal(std::uint32_t remote_desktop, std::uint32_t screen_cast,
                         std::optional<std::uint32_t> devices = 7, std::optional<std::uint32_t> sources = 7) {
    gnome::RouteFacts facts;
    facts.portal_remote_desktop = remote_desktop;
    facts.portal_screen_cast = screen_cast;
    facts.portal_device_types = remote_desktop ? devices : std::nullopt;
    facts.portal_source_types = screen_cast ? sources : std::nullopt;
    return facts;
}

gnome::RouteFacts mutter(DirectAnswer answer, gnome::RouteFacts bus = {}) {
    bus.direct = answer;
    bus.direct_reason = answer == DirectAnswer::Usable ? "" : "GNOME 拒绝了远程桌面会话：不允许";
    return bus;
}

}  // namespace

TEST(DesktopRoute, EachDesktopGetsItsWayInOrTheSentenceOfWhatIsMissing) {
    const std::string bare_sentence =
        "这个 Wayland 桌面没有提供远程输入和截屏接口（需要 wlroots 的虚拟指针、虚拟键盘和屏幕拷贝协议，"
        "或桌面门户的远程桌面和屏幕录制服务），无法代为操作";
    const struct {
        const char* name;
        WayInFacts facts;
        WayIn way_in;
        std::string label;     // the tray's
        std::string sentence;  // with no way in
    } rows[] = {
        {"Plasma, its portal offering both (version 1: once per start)",
         {session("KDE", kwin_globals), portal(1, 4)},
         WayIn::Portal,
         "桌面门户（每次启动需确认）",
         ""},
        {"Plasma 6, its portal keeping the consent",
         {session("KDE", kwin_globals), portal(2, 5)},
         WayIn::Portal,
         "桌面门户（首次使用需确认）",
         ""},
        {"Plasma without the remote-desktop portal",
         {session("KDE", kwin_globals), portal(0, 4)},
         WayIn::None,
         "",
         "这个 Wayland 桌面没有提供 wlroots 的虚拟指针、虚拟键盘和屏幕拷贝协议，桌面门户没有提供远程桌面服务，"
         "无法代为操作"},
        {"a portal whose remote desktop has no keyboard",
         {session("KDE", kwin_globals), portal(1, 4, 2)},
         WayIn::None,
         "",
         "这个 Wayland 桌面没有提供 wlroots 的虚拟指针、虚拟键盘和屏幕拷贝协议，桌面门户的远程桌面服务不能操控键盘和"
         "鼠标，无法代为操作"},
        {"a portal that records windows only",
         {session("KDE", kwin_globals), portal(1, 4, 7, 2)},
         WayIn::None,
         "",
         "这个 Wayland 桌面没有提供 wlroots 的虚拟指针、虚拟键盘和屏幕拷贝协议，桌面门户的屏幕录制服务不能录制显示器"
         "画面，无法代为操作"},
        {"a portal that does not say what it drives is asked at Start",
         {session("KDE", kwin_globals), portal(1, 4, std::nullopt, std::nullopt)},
         WayIn::Portal,
         "桌面门户（每次启动需确认）",
         ""},
        {"Hyprland-like: wlroots protocols and a screen-cast-only portal",
         {session("Hyprland", wlroots_globals), portal(0, 4)},
         WayIn::Wlroots,
         "",
         ""},
        {"GNOME whose compositor answers",
         {session("GNOME", bare_globals), mutter(DirectAnswer::Usable)},
         WayIn::Mutter,
         "GNOME 远程桌面接口",
         ""},
        {"GNOME refusing its interfaces, with the portal",
         {session("GNOME", bare_globals), mutter(DirectAnswer::Refused, portal(1, 4))},
         WayIn::Portal,
         "GNOME 桌面门户（每次启动需确认）",
         ""},
        {"GNOME refusing, without the portal",
         {session("ubuntu:GNOME", bare_globals), mutter(DirectAnswer::Refused)},
         WayIn::None,
         "",
         "GNOME 拒绝了远程桌面会话：不允许，桌面门户也没有提供远程桌面和屏幕录制服务，无法代为操作"},
        {"a bare compositor, nothing on the bus",
         {session("weston", bare_globals), {}},
         WayIn::None,
         "",
         bare_sentence},
        {"a compositor that did not answer, with a portal",
         {session("KDE", std::nullopt), portal(1, 4)},
         WayIn::None,
         "",
         "无法连接这个 Wayland 桌面（连接被拒绝），无法代为操作"},
        {"X11", {SessionFacts{std::nullopt, ":0", "x11", "KDE", std::nullopt, ""}, portal(1, 4)}, WayIn::X11, "", ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(decide_way_in(row.facts), row.way_in) << row.name;
        const auto route = bus_route(row.facts);
        EXPECT_EQ(gnome::route_label(route, gnome::keeps_consent(row.facts.bus)), row.label) << row.name;
        if (row.way_in == WayIn::None) {
            EXPECT_EQ(no_way_in_sentence(row.facts), row.sentence) << row.name;
        }
        // The portal is chosen exactly where the route goes through it.
        EXPECT_EQ(gnome::through_portal(route), row.way_in == WayIn::Portal) << row.name;
    }
}

TEST(DesktopRoute, ThePortalRouteOutsideGnomeNamesThePortalNotGnome) {
    const WayInFacts plasma{session("KDE", kwin_globals), portal(1, 4)};
    const auto route = bus_route(plasma);
    EXPECT_EQ(route, gnome::Route::Portal);
    const auto summary = gnome::route_summary(route, plasma.bus);
    EXPECT_EQ(summary,
              "经由桌面门户的远程桌面与屏幕录制服务操作；每次启动 Velto 后的第一次操作需要在弹出的对话框中确认一次");
    EXPECT_EQ(summary.find("GNOME"), std::string::npos);
    EXPECT_EQ(gnome::route_summary(route, portal(2, 5)),
              "经由桌面门户的远程桌面与屏幕录制服务操作；第一次操作需要在弹出的对话框中确认一次，桌面门户记住这次确认，"
              "以后启动不再询问");
    auto check = judge_wayland_session(plasma.session, GnomePath{std::nullopt, summary});
    EXPECT_EQ(check.status, doctor::Status::Ok);
    EXPECT_NE(check.detail.find("经由桌面门户"), std::string::npos) << check.detail;
    auto none = judge_wayland_session(plasma.session, GnomePath{"门户缺了什么", "门户缺了什么"});
    EXPECT_EQ(none.status, doctor::Status::Fail);
    EXPECT_NE(none.detail.find("门户缺了什么"), std::string::npos) << none.detail;
}

// The choice the client makes from the facts: its backend, tray label and the doctor's session line.
TEST(DesktopRoute, TheChoiceCarriesTheWayInToTheTrayAndTheDoctor) {
    const auto plasma = app::choose_desktop(WayInFacts{session("KDE", kwin_globals), portal(1, 4)});
    EXPECT_EQ(plasma.way_in, WayIn::Portal);
    EXPECT_TRUE(plasma.asks_consent);
    EXPECT_EQ(plasma.tray_label, "桌面门户（每次启动需确认）");
    EXPECT_FALSE(plasma.no_way_in);
    ASSERT_TRUE(plasma.desktop);
    EXPECT_EQ(judge_wayland_session(session("KDE", kwin_globals), plasma.gnome).status, doctor::Status::Ok);

    // Without the remote-desktop portal every action fails with one sentence, and the doctor says the same.
    const auto facts = WayInFacts{session("KDE", kwin_globals), portal(0, 4)};
    const auto lacking = app::choose_desktop(facts);
    EXPECT_EQ(lacking.way_in, WayIn::None);
    ASSERT_TRUE(lacking.no_way_in);
    EXPECT_EQ(*lacking.no_way_in, no_way_in_sentence(facts));
    EXPECT_TRUE(lacking.tray_label.empty());
    auto check = judge_wayland_session(facts.session, lacking.gnome);
    EXPECT_EQ(check.status, doctor::Status::Fail);
    EXPECT_NE(check.detail.find(*lacking.no_way_in), std::string::npos) << check.detail;
    auto host = lacking.desktop->host();
    auto opened = host.backend.open_session();
    auto input = opened->check_input();
    ASSERT_FALSE(input);
    EXPECT_EQ(input.error(), *lacking.no_way_in);
}

TEST(PortalConsent, TheTokenIsUsedOnlyWhereThePortalKeepsAConsent) {
    const struct {
        std::uint32_t version;
        std::optional<std::string> stored;
        gnome::ConsentPlan plan;
    } rows[] = {
        {1, std::nullopt, {false, std::nullopt}},
        {1, "kept", {false, std::nullopt}},  // Debian 12's portal: once per
                                             // start
        {2, std::nullopt, {true, std::nullopt}},
        {2, "kept", {true, "kept"}},
        {3, "kept", {true, "kept"}},
    };
    for (const auto& row : rows) {
        const auto plan = gnome::plan_consent(row.version, row.stored);
        EXPECT_EQ(plan.persist, row.plan.persist) << row.version;
        EXPECT_EQ(plan.restore_token, row.plan.restore_token) << row.version;
    }
}

namespace {

// A portal played by the test: what each start was asked, and how it answers.
struct ScriptedPortal {
    struct Opened {
        std::optional<std::string> token;
    };
    using Result = std::expected<Opened, gnome::PortalRefusal>;
    std::vector<gnome::ConsentPlan> asked;
    std::function<Result(const gnome::ConsentPlan&)> answer;

    Result open(std::uint32_t version) {
        return gnome::open_with_kept_consent<Opened>(
            version, gnome::kept_consent_file(),
            [this](const gnome::ConsentPlan& plan) {
                asked.push_back(plan);
                return answer(plan);
            },
            [](const Opened& opened) { return opened.token; });
    }
};

std::optional<std::string> file_text() {
    auto path = portal_consent_token::file_path();
    if (!path) return std::nullopt;
    auto text = files::read_whole_file(*path);
    if (!text) return std::nullopt;
    return *text;
}

}  // namespace

TEST(PortalConsent, AKeptConsentIsStoredUsedAtTheNextStartAndAskedAfreshWhenRefused) {
    velto::testing::TempHome home;
    ScriptedPortal portal;

    // First start: nothing kept, the user consents, the portal hands a token: stored privately.
    portal.answer = [](const gnome::ConsentPlan&) { return ScriptedPortal::Opened{"token-1"}; };
    ASSERT_TRUE(portal.open(2));
    ASSERT_EQ(portal.asked.size(), 1u);
    EXPECT_TRUE(portal.asked[0].persist);
    EXPECT_EQ(portal.asked[0].restore_token, std::nullopt);
    EXPECT_EQ(file_text(), "token-1\n");
    struct stat st {};
    ASSERT_EQ(::stat(portal_consent_token::file_path()->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Next start: the kept token goes to the portal, which hands a new one (tokens serve once).
    portal.asked.clear();
    portal.answer = [](const gnome::ConsentPlan&) { return ScriptedPortal::Opened{"token-2"}; };
    ASSERT_TRUE(portal.open(2));
    ASSERT_EQ(portal.asked.size(), 1u);
    EXPECT_EQ(portal.asked[0].restore_token, "token-1");
    EXPECT_EQ(file_text(), "token-2\n");

    // The portal turns the token down: forgotten, and the consent is asked afresh once.
    portal.asked.clear();
    portal.answer = [](const gnome::ConsentPlan& plan) -> ScriptedPortal::Result {
        if (plan.restore_token) return std::unexpected(gnome::PortalRefusal{"令牌无效", false});
        return ScriptedPortal::Opened{"token-3"};
    };
    ASSERT_TRUE(portal.open(2));
    ASSERT_EQ(portal.asked.size(), 2u);
    EXPECT_EQ(portal.asked[0].restore_token, "token-2");
    EXPECT_TRUE(portal.asked[1].persist);
    EXPECT_EQ(portal.asked[1].restore_token, std::nullopt);
    EXPECT_EQ(file_text(), "token-3\n");

    // The user declines the dialog: the kept consent is forgotten and not asked again at once.
    portal.asked.clear();
    portal.answer = [](const gnome::ConsentPlan&) -> ScriptedPortal::Result {
        return std::unexpected(gnome::PortalRefusal{"被拒绝", true});
    };
    auto declined = portal.open(2);
    ASSERT_FALSE(declined);
    EXPECT_TRUE(declined.error().by_user);
    EXPECT_EQ(portal.asked.size(), 1u);
    EXPECT_EQ(file_text(), std::nullopt);

    // A portal that opens without handing a token keeps nothing: nothing stays stored.
    ASSERT_TRUE(portal_consent_token::save("token-4"));
    portal.asked.clear();
    portal.answer = [](const gnome::ConsentPlan&) { return ScriptedPortal::Opened{std::nullopt}; };
    ASSERT_TRUE(portal.open(2));
    EXPECT_EQ(file_text(), std::nullopt);
}

TEST(PortalConsent, APortalThatKeepsNothingNeitherReadsNorWritesTheToken) {
    velto::testing::TempHome home;
    ASSERT_TRUE(portal_consent_token::save("left-by-a-newer-portal"));
    ScriptedPortal portal;
    portal.answer = [](const gnome::ConsentPlan&) { return ScriptedPortal::Opened{"unasked"}; };
    ASSERT_TRUE(portal.open(1));
    ASSERT_EQ(portal.asked.size(), 1u);
    EXPECT_FALSE(portal.asked[0].persist);
    EXPECT_EQ(portal.asked[0].restore_token, std::nullopt);
    EXPECT_EQ(file_text(), "left-by-a-newer-portal\n");

    // A refusal of a session that used no token is not asked again.
    ASSERT_TRUE(portal_consent_token::forget());
    portal.asked.clear();
    portal.answer = [](const gnome::ConsentPlan&) -> ScriptedPortal::Result {
        return std::unexpected(gnome::PortalRefusal{"出错", false});
    };
    auto refused = portal.open(2);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().sentence, "出错");
    EXPECT_EQ(portal.asked.size(), 1u);
}
