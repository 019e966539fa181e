// The GNOME backend's pure pieces: the display configuration's monitors, pixel layouts, the split
// of a text into typed and pasted runs, the choice between the compositor's interfaces and the
// desktop portal, which portal stream shows which monitor, and the keeping of a session between
// operations. No compositor needed.

#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "platform/linux/glib/glib_ptr.hpp"
#include "platform/linux/gnome/display_state.hpp"
#include "platform/linux/gnome/grace_keeper.hpp"
#include "platform/linux/gnome/layout_keys.hpp"
#include "platform/linux/gnome/pixels.hpp"
#include "platform/linux/gnome/portal_session.hpp"
#include "platform/linux/gnome/remote_session.hpp"
#include "platform/linux/gnome/route.hpp"
#include "platform/linux/gnome/text_runs.hpp"
#include "test_env.hpp"

namespace velto::platform::gnome {
namespace {

glib::VariantPtr parse(const std::string& text) {
    GError* raw = nullptr;
    GVariant* value = g_variant_parse(nullptr, text.c_str(), nullptr, nullptr, &raw);
    glib::ErrorPtr error(raw);
    EXPECT_NE(value, nullptr) << (error ? error->message : "");
    return glib::VariantPtr(value ? g_variant_ref_sink(value) : nullptr);
}

// A connector with one current mode among others.
std::string monitor(const std::string& connector, int width, int height) {
    return "(('" + connector + "', 'V', 'P', 'S'), [('low', 640, 480, 60.0, 1.0, [1.0], @a{sv} {}), ('cur', " +
           std::to_string(width) + ", " + std::to_string(height) +
           ", 60.0, 1.0, [1.0, 2.0], {'is-current': <true>})], @a{sv} {})";
}

std::string logical(int x, int y, double scale, unsigned transform, bool primary, const std::string& connector) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ", " + std::to_string(scale) + ", uint32 " +
           std::to_string(transform) + ", " + (primary ? "true" : "false") + ", [('" + connector +
           "', 'V', 'P', 'S')], @a{sv} {})";
}

std::string state(const std::string& monitors, const std::string& logicals, unsigned layout_mode) {
    return "(uint32 7, [" + monitors + "], @a(iiduba(ssss)a{sv}) [" + logicals + "], {'layout-mode': <uint32 " +
           std::to_string(layout_mode) + ">})";
}

TEST(GnomeDisplayState, MonitorsInTheCompositorsOrderWithPrimaryAndPlace) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<MonitorState> expected;
    };
    const std::vector<Case> cases{
        {"physical layout, second monitor primary and left of the first",
         state(monitor("DP-1", 1920, 1080) + ", " + monitor("HDMI-1", 1280, 1024),
               logical(1280, 0, 1.0, 0, false, "DP-1") + ", " + logical(0, 0, 1.0, 0, true, "HDMI-1"), 2),
         {{{"DP-1", 1280, 0, 1920, 1080, false}, "DP-1", 1.0}, {{"HDMI-1", 0, 0, 1280, 1024, true}, "HDMI-1", 1.0}}},
        {"logical layout at scale 2: logical size, stream twice as large",
         state(monitor("eDP-1", 2560, 1600), logical(0, 0, 2.0, 0, true, "eDP-1"), 1),
         {{{"eDP-1", 0, 0, 1280, 800, true}, "eDP-1", 2.0}}},
        {"physical layout at scale 2: physical size, stream as large",
         state(monitor("eDP-1", 2560, 1600), logical(0, 0, 2.0, 0, true, "eDP-1"), 2),
         {{{"eDP-1", 0, 0, 2560, 1600, true}, "eDP-1", 1.0}}},
        {"rotated by 90 degrees, and flipped and rotated by 270",
         state(monitor("DP-1", 1920, 1080) + ", " + monitor("DP-2", 1920, 1080),
               logical(0, 0, 1.0, 1, true, "DP-1") + ", " + logical(1080, 0, 1.0, 7, false, "DP-2"), 2),
         {{{"DP-1", 0, 0, 1080, 1920, true}, "DP-1", 1.0}, {{"DP-2", 1080, 0, 1080, 1920, false}, "DP-2", 1.0}}},
        {"a monitor with no logical monitor (switched off) is not listed",
         state(monitor("DP-1", 1920, 1080) + ", " + monitor("DP-2", 1024, 768), logical(0, 0, 1.0, 0, true, "DP-1"), 2),
         {{{"DP-1", 0, 0, 1920, 1080, true}, "DP-1", 1.0}}},
    };
    for (const auto& c : cases) {
        auto value = parse(c.text);
        auto parsed = parse_current_state(value.get());
        ASSERT_TRUE(parsed) << c.what << ": " << parsed.error();
        EXPECT_EQ(*parsed, c.expected) << c.what;
    }
}

TEST(GnomeDisplayState, RefusesWhatIsNotAUsableState) {
    EXPECT_FALSE(parse_current_state(nullptr));
    auto wrong_type = parse("(uint32 1, 'x')");
    EXPECT_FALSE(parse_current_state(wrong_type.get()));
    auto no_monitors = parse(state(monitor("DP-1", 800, 600), "", 2));
    auto refused = parse_current_state(no_monitors.get());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "桌面没有报告任何显示器");
}

TEST(GnomePixels, EveryLayoutGivesTheSameOpaqueRgba) {
    // Two pixels, (10, 20, 30) and (200, 150, 100), with 4 bytes of row padding; the pad byte is 0x55.
    struct Case {
        PixelLayout layout;
        std::vector<std::uint8_t> row;
    };
    const std::vector<Case> cases{
        {PixelLayout::BGRx, {30, 20, 10, 0x55, 100, 150, 200, 0x55}},
        {PixelLayout::BGRA, {30, 20, 10, 0x55, 100, 150, 200, 0x55}},
        {PixelLayout::RGBx, {10, 20, 30, 0x55, 200, 150, 100, 0x55}},
        {PixelLayout::RGBA, {10, 20, 30, 0x55, 200, 150, 100, 0x55}},
        {PixelLayout::xRGB, {0x55, 10, 20, 30, 0x55, 200, 150, 100}},
        {PixelLayout::ARGB, {0x55, 10, 20, 30, 0x55, 200, 150, 100}},
        {PixelLayout::xBGR, {0x55, 30, 20, 10, 0x55, 100, 150, 200}},
        {PixelLayout::ABGR, {0x55, 30, 20, 10, 0x55, 100, 150, 200}},
    };
    const std::vector<std::uint8_t> expected{10, 20, 30, 255, 200, 150, 100, 255, 10, 20, 30, 255, 200, 150, 100, 255};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> frame = c.row;
        frame.insert(frame.end(), {9, 9, 9, 9});
        frame.insert(frame.end(), c.row.begin(), c.row.end());
        auto image = to_rgba(frame, 2, 2, 12, c.layout);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, 2u);
        EXPECT_EQ(image->height, 2u);
        EXPECT_EQ(image->rgba, expected) << static_cast<int>(c.layout);
    }
}

TEST(GnomePixels, RefusesAFrameShorterThanItsRows) {
    std::vector<std::uint8_t> frame(2 * 12 + 7);
    EXPECT_FALSE(to_rgba(frame, 2, 3, 12, PixelLayout::BGRx));
    EXPECT_FALSE(to_rgba(frame, 4, 2, 12, PixelLayout::BGRx)) << "stride shorter than a row";
    EXPECT_FALSE(to_rgba(frame, 0, 2, 12, PixelLayout::BGRx));
    // The last row needs no padding after it.
    std::vector<std::uint8_t> exact(12 + 8);
    EXPECT_TRUE(to_rgba(exact, 2, 2, 12, PixelLayout::BGRx));
}

TEST(GnomeClipboard, EitherNameOfUtf8TextIsAddedFromTheOther) {
    using platform::gnome::ClipboardContent;
    using platform::gnome::with_both_utf8_names;
    using Types = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        Types read, put_back;
    };
    const Case cases[] = {
        {{{"UTF8_STRING", "你好"}, {"STRING", "x"}},
         {{"UTF8_STRING", "你好"}, {"STRING", "x"}, {"text/plain;charset=utf-8", "你好"}}},
        {{{"text/plain;charset=utf-8", "✓"}}, {{"text/plain;charset=utf-8", "✓"}, {"UTF8_STRING", "✓"}}},
        // Both there, even with different bytes, or neither: nothing is made up.
        {{{"text/plain;charset=utf-8", "a"}, {"UTF8_STRING", "b"}},
         {{"text/plain;charset=utf-8", "a"}, {"UTF8_STRING", "b"}}},
        {{{"text/plain", "plain"}, {"image/png", "\x89PNG"}}, {{"text/plain", "plain"}, {"image/png", "\x89PNG"}}},
        {{}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(with_both_utf8_names(ClipboardContent{c.read}).by_type, c.put_back);
}

TEST(GnomeClipboard, ThePlainTextTypesAreReadFirstWhenThereAreTooMany) {
    using platform::gnome::clipboard_types_to_read;
    using Types = std::vector<std::string>;
    struct Case {
        Types offered;
        std::size_t limit;
        Types read;
    };
    const Case cases[] = {
        // A word processor's copy: its own formats before the text.
        {{"application/x-office-a", "application/x-office-b", "text/rtf", "text/html", "UTF8_STRING", "STRING",
          "text/plain;charset=utf-8"},
         4,
         {"UTF8_STRING", "STRING", "text/plain;charset=utf-8", "application/x-office-a"}},
        {{"image/png", "text/plain"}, 8, {"text/plain", "image/png"}},
        {{"image/png", "text/uri-list"}, 1, {"image/png"}},
        {{}, 8, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(clipboard_types_to_read(c.offered, c.limit), c.read);
}

TEST(GnomeTextRuns, AlternatingRunsKeepEveryCharacterInOrder) {
    auto ascii = [](char32_t c) { return c < 0x80; };
    struct Case {
        std::u32string text;
        std::vector<TextRun> expected;
    };
    const std::vector<Case> cases{
        {U"", {}},
        {U"Hi 你好 ✓ done", {{false, U"Hi "}, {true, U"你好"}, {false, U" "}, {true, U"✓"}, {false, U" done"}}},
        {U"你好", {{true, U"你好"}}},
        {U"ab\n", {{false, U"ab\n"}}},
        {U"é!", {{true, U"é"}, {false, U"!"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_runs(c.text, ascii), c.expected);
}

TEST(GnomeTextRuns, ShortTypedGapsBetweenPastesArePastedWithThem) {
    auto ascii = [](char32_t c) { return c < 0x80; };
    struct Case {
        std::u32string text;
        std::vector<TextRun> expected;
    };
    const std::vector<Case> cases{
        {U"Hi 你好 ✓ done", {{false, U"Hi "}, {true, U"你好 ✓"}, {false, U" done"}}},
        {U"你 abcd 好", {{true, U"你"}, {false, U" abcd "}, {true, U"好"}}},
        {U"你 abc 好 d 界!", {{true, U"你 abc 好 d 界"}, {false, U"!"}}},
        {U"ab 你", {{false, U"ab "}, {true, U"你"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_runs(c.text, ascii, 6), c.expected);
}

TEST(GnomeTextRuns, APasteRunsOnToTheLinesEndButNotOverALineBreakOrTab) {
    auto ascii = [](char32_t c) { return c < 0x80; };
    struct Case {
        std::u32string text;
        std::vector<TextRun> expected;
    };
    const std::vector<Case> cases{
        {U"Hi 你好 ✓ done", {{false, U"Hi "}, {true, U"你好 ✓ done"}}},
        {U"你好\nnext line", {{true, U"你好"}, {false, U"\nnext line"}}},
        {U"a 你 b\tc 好 d\n", {{false, U"a "}, {true, U"你 b"}, {false, U"\tc "}, {true, U"好 d"}, {false, U"\n"}}},
        {U"plain ascii", {{false, U"plain ascii"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(split_runs(c.text, ascii, 0, true), c.expected);
}

// The keymap text a Wayland keyboard would hand over for the given layouts.
std::string keymap_text(const char* layouts) {
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names{"evdev", "pc105", layouts, "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::string text;
    if (keymap != nullptr) {
        char* raw = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
        text = raw;
        free(raw);
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return text;
}

TEST(GnomeLayoutKeys, TypesWhatTheLayoutHasAtAReachableLevel) {
    struct Case {
        const char* layouts;
        std::u32string typed;
        std::u32string pasted;
    };
    const std::vector<Case> cases{
        {"us", U"aZ1!~ \n\t", U"é你ä✓"},
        // Shift and AltGr levels; the euro sign is a legacy keysym on AltGr+E.
        {"de", U"aäÖß@€|", U"你ñ✓"},
        // Latin letters are not on a Russian keyboard: they must be pasted, not dropped.
        {"ru", U"абвЖ1", U"abcZ"},
        // Only the first layout counts: the second is not the current one.
        {"us,ru", U"abc", U"абв"},
    };
    for (const auto& c : cases) {
        const std::string text = keymap_text(c.layouts);
        ASSERT_FALSE(text.empty()) << c.layouts;
        auto keys = LayoutKeys::from_keymap_text(text);
        ASSERT_TRUE(keys) << c.layouts;
        for (char32_t ch : c.typed) EXPECT_TRUE(keys->key_for(ch)) << c.layouts << " U+" << std::hex << unsigned(ch);
        for (char32_t ch : c.pasted) EXPECT_FALSE(keys->key_for(ch)) << c.layouts << " U+" << std::hex << unsigned(ch);
    }
    EXPECT_FALSE(LayoutKeys::from_keymap_text("not a keymap"));
}

TEST(GnomeLayoutKeys, LegacyKeysymsWhereTheLayoutUsesThem) {
    auto ru = LayoutKeys::from_keymap_text(keymap_text("ru"));
    ASSERT_TRUE(ru);
    EXPECT_EQ(ru->key_for(U'а'), 0x6c1u);  // Cyrillic_a
    auto us = LayoutKeys::from_keymap_text(keymap_text("us"));
    ASSERT_TRUE(us);
    EXPECT_EQ(us->key_for(U'a'), 0x61u);
    EXPECT_EQ(us->key_for(U'\n'), desktop::keys::enter);
}

TEST(GnomeRoute, TheCompositorFirstThePortalWhenRefusedOrAsked) {
    constexpr auto U = DirectAnswer::Usable, R = DirectAnswer::Refused, M = DirectAnswer::Missing,
                   F = DirectAnswer::Failed;
    struct Case {
        std::optional<std::string> setting;
        DirectAnswer direct;
        std::uint32_t remote_desktop, screen_cast;
        Route expected;
    };
    const std::vector<Case> cases{
        {std::nullopt, U, 0, 0, Route::Direct},
        {std::nullopt, U, 2, 4, Route::Direct},  // a usable compositor wins over the portal
        {std::nullopt, R, 2, 4, Route::PortalRefused},
        {std::nullopt, M, 1, 1, Route::PortalRefused},
        {std::nullopt, R, 0, 4, Route::None},  // no remote desktop in the portal
        {std::nullopt, M, 2, 0, Route::None},  // no screen cast in the portal
        {std::nullopt, F, 2, 4, Route::None},  // broken, not refused: the portal would fail the same way
        {"portal", U, 2, 4, Route::PortalAsked},
        {" Portal\n", F, 1, 1, Route::PortalAsked},
        {"portal", U, 0, 0, Route::None},
        {"direct", R, 2, 4, Route::PortalRefused},  // only "portal" means anything
        {"", U, 2, 4, Route::Direct},
    };
    for (const auto& c : cases) {
        RouteFacts facts{c.setting,    c.direct,    "GNOME 拒绝了远程桌面会话：不允许", c.remote_desktop, c.screen_cast,
                         std::nullopt, std::nullopt};
        EXPECT_EQ(decide_route(facts), c.expected)
            << c.setting.value_or("(unset)") << " " << int(c.direct) << " " << c.remote_desktop << "/" << c.screen_cast;
        EXPECT_EQ(route_failure(facts).empty(), c.expected != Route::None);
        EXPECT_EQ(route_label(c.expected).empty(), c.expected == Route::None);
    }
}

TEST(GnomeRoute, EachRouteSaysWhichWayAndWhy) {
    // Debian 12's portal: RemoteDesktop version 1, which keeps no consent.
    RouteFacts refused{std::nullopt, DirectAnswer::Refused, "GNOME 拒绝了远程桌面会话：不允许", 1, 4,
                       std::nullopt, std::nullopt};
    EXPECT_EQ(route_summary(Route::PortalRefused, refused),
              "GNOME 桌面：GNOME 不允许直接使用它的远程桌面接口（GNOME 拒绝了远程桌面会话：不允许），改为经由桌面门户"
              "操作；每次启动 Velto 后的第一次操作需要在弹出的对话框中确认一次");
    RouteFacts asked{"portal", DirectAnswer::Missing, "", 1, 4, std::nullopt, std::nullopt};
    EXPECT_EQ(route_summary(Route::PortalAsked, asked),
              "GNOME 桌面：按设置 VELTO_GNOME_REMOTE=portal 经由桌面门户操作；每次启动 Velto "
              "后的第一次操作需要在弹出的对话框中确认一次");
    // A portal from version 2 on keeps the consent: the user confirms once for good.
    RouteFacts keeping = refused;
    keeping.portal_remote_desktop = 2;
    EXPECT_EQ(route_summary(Route::PortalRefused, keeping),
              "GNOME 桌面：GNOME 不允许直接使用它的远程桌面接口（GNOME 拒绝了远程桌面会话：不允许），改为经由桌面门户"
              "操作；第一次操作需要在弹出的对话框中确认一次，桌面门户记住这次确认，以后启动不再询问");
    EXPECT_EQ(route_label(Route::PortalRefused, true), "GNOME 桌面门户（首次使用需确认）");
    EXPECT_EQ(route_summary(Route::Direct, RouteFacts{}),
              "GNOME 桌面：经由 GNOME 的远程桌面与屏幕录制接口直接操作，无需每次确认");
    asked.portal_screen_cast = 0;
    EXPECT_EQ(route_summary(decide_route(asked), asked),
              "VELTO_GNOME_REMOTE=portal 要求经由桌面门户操作，但桌面门户没有提供远程桌面和屏幕录制服务，"
              "无法操控键盘鼠标和读取屏幕");
    refused.portal_remote_desktop = 0;
    EXPECT_EQ(route_failure(refused), "GNOME 拒绝了远程桌面会话：不允许，桌面门户也没有提供远程桌面和屏幕录制服务");
    EXPECT_EQ(route_label(Route::Direct), "GNOME 远程桌面接口");
    EXPECT_EQ(route_label(Route::PortalRefused), "GNOME 桌面门户（每次启动需确认）");
    EXPECT_EQ(route_label(Route::PortalAsked), route_label(Route::PortalRefused));
}

TEST(GnomePortalStreams, EachMonitorGetsTheStreamAtItsPlace) {
    const std::vector<MonitorState> two{{{"DP-1", 0, 0, 1280, 800, true}, "DP-1", 1.0},
                                        {{"DP-2", 1280, 0, 1024, 768, false}, "DP-2", 1.0}};
    const std::vector<MonitorState> one{{{"Meta-0", 0, 0, 1280, 800, true}, "Meta-0", 1.0}};
    using P = std::pair<std::int32_t, std::int32_t>;
    struct Case {
        const char* what;
        const std::vector<MonitorState>& monitors;
        std::vector<PortalStream> streams;
        std::vector<std::optional<std::uint32_t>> expected;
    };
    const std::vector<Case> cases{
        {"both shared, in the other order",
         two,
         {{52, P{1280, 0}, P{1024, 768}}, {51, P{0, 0}, P{1280, 800}}},
         {51, 52}},
        {"only the second shared", two, {{60, P{1280, 0}, P{1024, 768}}}, {std::nullopt, 60}},
        {"a stream of another size at the place is not the monitor",
         two,
         {{61, P{0, 0}, P{640, 480}}},
         {std::nullopt, std::nullopt}},
        {"no place given for two monitors", two, {{62, std::nullopt, std::nullopt}}, {std::nullopt, std::nullopt}},
        {"the only stream of the only monitor", one, {{70, std::nullopt, std::nullopt}}, {70}},
        {"nothing shared", one, {}, {std::nullopt}},
    };
    for (const auto& c : cases) EXPECT_EQ(match_streams(c.monitors, c.streams), c.expected) << c.what;

    auto answer = parse(
        "[(uint32 51, {'position': <(0, 0)>, 'size': <(1280, 800)>, 'source_type': <uint32 1>}), (uint32 52, @a{sv} "
        "{})]");
    auto streams = parse_streams(answer.get());
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0].node, 51u);
    EXPECT_EQ(streams[0].position, (P{0, 0}));
    EXPECT_EQ(streams[0].size, (P{1280, 800}));
    EXPECT_EQ(streams[1].node, 52u);
    EXPECT_FALSE(streams[1].position);
    EXPECT_TRUE(parse_streams(parse("[1, 2]").get()).empty());
}

// Something dear to set up: counts its ends and the times it served while kept.
struct Dear {
    std::shared_ptr<std::atomic<int>> ends = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> served = std::make_shared<std::atomic<int>>(0);
    Dear() = default;
    Dear(Dear&&) = default;
    Dear& operator=(Dear&&) = default;
    ~Dear() {
        if (ends) ++*ends;
    }
    void idle(std::chrono::milliseconds limit, const std::function<bool()>& wanted) {
        ++*served;
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!wanted() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void wake() {}
};

bool soon(const std::function<bool()>& condition) {
    return velto::testing::eventually(condition, std::chrono::seconds(10));
}

TEST(GnomeGraceKeeper, TakenWithinTheGraceItServesAgain) {
    int kept_said = 0;
    GraceKeeper<Dear> keeper(std::chrono::hours(1), {[&] { ++kept_said; }, {}});
    Dear dear;
    auto ends = dear.ends;
    auto served = dear.served;
    keeper.keep(std::move(dear));
    EXPECT_TRUE(keeper.holding());
    // It serves while kept.
    EXPECT_TRUE(soon([&] { return served->load() > 0; }));
    auto again = keeper.take();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ends, ends);
    EXPECT_EQ(ends->load(), 0);
    EXPECT_FALSE(keeper.holding());
    EXPECT_FALSE(keeper.take());
    // Kept again after a stretch of work: the user is told again.
    keeper.keep(std::move(*again));
    EXPECT_EQ(kept_said, 2);
}

TEST(GnomeGraceKeeper, UntakenItEndsByItself) {
    std::atomic<int> ended_said{0};
    GraceKeeper<Dear> keeper(std::chrono::milliseconds(50), {{}, [&] { ++ended_said; }});
    Dear dear;
    auto ends = dear.ends;
    keeper.keep(std::move(dear));
    EXPECT_TRUE(soon([&] { return ends->load() == 1; }));
    EXPECT_TRUE(soon([&] { return ended_said.load() == 1; }));
    EXPECT_FALSE(keeper.holding());
    EXPECT_FALSE(keeper.take());
}

TEST(GnomeGraceKeeper, ANewerOneOrTheKeepersEndEndsTheKeptOne) {
    std::shared_ptr<std::atomic<int>> last_ends;
    {
        GraceKeeper<Dear> keeper(std::chrono::hours(1));
        Dear first;
        auto first_ends = first.ends;
        keeper.keep(std::move(first));
        Dear second;
        last_ends = second.ends;
        keeper.keep(std::move(second));
        EXPECT_EQ(first_ends->load(), 1) << "the older one is still there";
        EXPECT_EQ(last_ends->load(), 0);
    }
    EXPECT_EQ(last_ends->load(), 1) << "the keeper's end left it running";
}

}  // namespace
}  // namespace velto::platform::gnome
