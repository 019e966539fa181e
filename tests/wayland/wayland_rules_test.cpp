// The pure rules of the Wayland backend, without a compositor: which session is which, the layout
// and the pointer's absolute motion, the uploaded keymap (compiled here with xkbcommon as the
// compositor compiles it), the pixel conversion, the scaling of a scaled output and the window list.
#include <gtest/gtest.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>

#include "platform/linux/session_kind.hpp"
#include "platform/linux/wayland/capture.hpp"
#include "platform/linux/wayland/keymap.hpp"
#include "platform/linux/wayland/layout.hpp"
#include "platform/linux/wayland/scale.hpp"
#include "platform/linux/wayland/toplevels.hpp"

using namespace velto;
using namespace velto::platform;
using namespace velto::platform::wayland;

namespace {

const std::vector<std::string> wlroots_globals = {"wl_seat", "wl_output", "zwlr_virtual_pointer_manager_v1",
                                                  "zwp_virtual_keyboard_manager_v1", "zwlr_screencopy_manager_v1"};
const std::vector<std::string> bare_globals = {"wl_seat", "wl_output", "wl_shm", "xdg_wm_base"};

SessionFacts facts(std::optional<std::string> wayland, std::optional<std::string> type,
                   std::optional<std::string> desktop, std::optional<std::vector<std::string>> globals) {
    return SessionFacts{wayland, ":0", type, desktop, globals, globals ? "" : "连接被拒绝"};
}

}  // namespace

TEST(SessionKindDecision, TableOfSessions) {
    const struct {
        const char* name;
        SessionFacts facts;
        SessionKind kind;
    } rows[] = {
        {"X11 only", facts(std::nullopt, "x11", std::nullopt, std::nullopt), SessionKind::X11},
        {"blank WAYLAND_DISPLAY", facts("  ", std::nullopt, std::nullopt, std::nullopt), SessionKind::X11},
        {"sway", facts("wayland-1", "wayland", "sway", wlroots_globals), SessionKind::Wlroots},
        // XWayland's DISPLAY is there too, and still nothing goes through it.
        {"weston", facts("wayland-0", "wayland", "weston", bare_globals), SessionKind::WaylandWithoutWayIn},
        {"GNOME", facts("wayland-0", "wayland", "ubuntu:GNOME", bare_globals), SessionKind::GnomeWayland},
        {"GNOME name in lower case", facts("wayland-0", std::nullopt, "gnome", bare_globals),
         SessionKind::GnomeWayland},
        {"GNOME-Classic is not GNOME", facts("wayland-0", std::nullopt, "GNOME-Classic", bare_globals),
         SessionKind::WaylandWithoutWayIn},
        {"wlroots globals win over the desktop's name", facts("wayland-0", std::nullopt, "GNOME", wlroots_globals),
         SessionKind::Wlroots},
        {"session type alone", facts(std::nullopt, "Wayland", std::nullopt, bare_globals),
         SessionKind::WaylandWithoutWayIn},
        {"no compositor answered", facts("wayland-9", "wayland", "GNOME", std::nullopt),
         SessionKind::WaylandWithoutWayIn},
    };
    for (const auto& row : rows) EXPECT_EQ(decide_session(row.facts), row.kind) << row.name;
}

TEST(SessionKindDecision, TheSentenceNamesWhatIsMissing) {
    EXPECT_EQ(no_way_in_sentence(facts("wayland-0", std::nullopt, std::nullopt, bare_globals)),
              "这个 Wayland 桌面没有提供远程输入和截屏接口（需要 wlroots 的虚拟指针、虚拟键盘和屏幕拷贝协议，"
              "或桌面门户的远程桌面和屏幕录制服务），无法代为操作");
    auto without_keyboard = wlroots_globals;
    std::erase(without_keyboard, "zwp_virtual_keyboard_manager_v1");
    EXPECT_EQ(no_way_in_sentence(facts("wayland-0", std::nullopt, std::nullopt, without_keyboard)),
              "这个 Wayland 桌面缺少 wlroots 的虚拟键盘协议，无法代为操作");
    auto only_pointer = bare_globals;
    only_pointer.push_back("zwlr_virtual_pointer_manager_v1");
    EXPECT_EQ(no_way_in_sentence(facts("wayland-0", std::nullopt, std::nullopt, only_pointer)),
              "这个 Wayland 桌面缺少 wlroots 的虚拟键盘和屏幕拷贝协议，无法代为操作");
    EXPECT_EQ(no_way_in_sentence(facts("wayland-9", std::nullopt, std::nullopt, std::nullopt)),
              "无法连接这个 Wayland 桌面（连接被拒绝），无法代为操作");
    // GNOME's ways in are the compositor's own interfaces and the portal: the sentence names both, or
    // what they answered.
    const auto gnome = facts("wayland-0", std::nullopt, "GNOME", bare_globals);
    EXPECT_EQ(no_way_in_sentence(gnome),
              "这个 GNOME 桌面没有提供远程桌面和屏幕录制接口（需要 Mutter 的 org.gnome.Mutter.RemoteDesktop 和 "
              "org.gnome.Mutter.ScreenCast，或桌面门户的远程桌面和屏幕录制服务），无法代为操作");
    EXPECT_EQ(no_way_in_sentence(gnome, "GNOME 桌面没有提供 org.gnome.Mutter.ScreenCast 服务"),
              "GNOME 桌面没有提供 org.gnome.Mutter.ScreenCast 服务，无法代为操作");
    auto check = judge_wayland_session(gnome);
    EXPECT_EQ(check.status, doctor::Status::Fail);
    EXPECT_NE(check.detail.find("没有提供远程桌面和屏幕录制接口"), std::string::npos) << check.detail;
    auto usable = judge_wayland_session(gnome, GnomePath{std::nullopt, "经由远程桌面接口"});
    EXPECT_EQ(usable.status, doctor::Status::Ok);
    EXPECT_NE(usable.detail.find("经由远程桌面接口"), std::string::npos) << usable.detail;
    auto refused = judge_wayland_session(gnome, GnomePath{"没有服务", "没有服务，无法操控"});
    EXPECT_EQ(refused.status, doctor::Status::Fail);
    EXPECT_NE(refused.detail.find("没有服务，无法操控"), std::string::npos) << refused.detail;
    EXPECT_EQ(judge_wayland_session(facts("wayland-0", std::nullopt, std::nullopt, wlroots_globals)).status,
              doctor::Status::Ok);
}

TEST(WaylandLayout, ThePrimaryIsTheOutputAtTheOriginElseTheFirstAnnounced) {
    std::vector<OutputFacts> outputs = {
        {"HEADLESS-2", 1280, 0, 1024, 768, 1024, 768},
        {"HEADLESS-1", 0, 0, 1280, 720, 2560, 1440},
        {"HEADLESS-3", 2304, 100, 800, 600, 800, 600},
        {"UNSIZED", 0, 0, 0, 0, 0, 0},
    };
    auto monitors = monitors_of(outputs);
    ASSERT_EQ(monitors.size(), 3u);
    EXPECT_EQ(monitors[0], (desktop::Monitor{"HEADLESS-1", 0, 0, 1280, 720, true}));  // logical size
    EXPECT_EQ(monitors[1].name, "HEADLESS-2");
    EXPECT_EQ(monitors[2].name, "HEADLESS-3");
    EXPECT_FALSE(monitors[1].primary || monitors[2].primary);

    std::vector<OutputFacts> shifted = {{"A", 100, 50, 800, 600, 800, 600}, {"B", 900, 50, 800, 600, 800, 600}};
    auto none_at_origin = monitors_of(shifted);
    EXPECT_EQ(none_at_origin[0].name, "A");
    EXPECT_TRUE(none_at_origin[0].primary);
    EXPECT_TRUE(monitors_of({}).empty());
}

TEST(WaylandLayout, AbsoluteMotionIsAPlaceInTheLayoutsBoundingBox) {
    std::vector<desktop::Monitor> monitors = {{"L", -1024, 200, 1024, 768, false}, {"R", 0, 0, 1920, 1080, true}};
    auto box = layout_box(monitors);
    ASSERT_TRUE(box);
    EXPECT_EQ(*box, (Box{-1024, 0, 2944, 1080}));
    const struct {
        desktop::Point to;
        AbsoluteMotion motion;
    } rows[] = {
        {{0, 0}, {1024, 0, 2944, 1080}},
        {{-1024, 200}, {0, 200, 2944, 1080}},
        {{1919, 1079}, {2943, 1079, 2944, 1080}},
        {{5000, -30}, {2943, 0, 2944, 1080}},  // beyond the box: held at its edge
        {{-5000, 5000}, {0, 1079, 2944, 1080}},
        {{-500, 50}, {524, 50, 2944, 1080}},  // a gap left of R, above L: the compositor takes the nearest output
    };
    for (const auto& row : rows) EXPECT_EQ(absolute_motion(row.to, *box), row.motion) << row.to.x << "," << row.to.y;
    EXPECT_FALSE(layout_box({}));
}

namespace {

struct XkbContext {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{
        xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), xkb_context_unref};
    xkb_context* get() const { return context.get(); }
};

struct XkbKeymap {
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context{
        xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), xkb_context_unref};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap{nullptr, xkb_keymap_unref};
    explicit XkbKeymap(const std::string& text) {
        keymap.reset(xkb_keymap_new_from_string(context.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS));
    }
    Keysym keysym(std::uint32_t code) const {
        const xkb_keysym_t* syms = nullptr;
        int count = xkb_keymap_key_get_syms_by_level(keymap.get(), code, 0, 0, &syms);
        return count == 1 ? syms[0] : 0;
    }
};

}  // namespace

TEST(WaylandKeymap, EveryKeycodeTypesItsOwnKeysymWhenCompiled) {
    KeymapPlan plan;
    const std::size_t spare_at_start = plan.spare();
    EXPECT_GT(spare_at_start, 100u);
    for (Keysym k : {Keysym{0x1004F60}, Keysym{0x1002713}, Keysym{0xfc}, Keysym{0x10020AC}}) ASSERT_TRUE(plan.lend(k));
    XkbKeymap compiled(plan.text());
    ASSERT_NE(compiled.keymap, nullptr) << plan.text();
    for (Keysym k : {Keysym{'a'}, Keysym{'A'}, Keysym{' '}, Keysym{'~'}, desktop::keys::enter, desktop::keys::f1 + 11,
                     desktop::keys::shift_l, Keysym{0x1004F60}, Keysym{0x1002713}, Keysym{0xfc}, Keysym{0x10020AC}}) {
        auto code = plan.keycode_of(k);
        ASSERT_TRUE(code) << std::hex << k;
        EXPECT_EQ(compiled.keysym(*code), k) << std::hex << k;
    }
}

TEST(WaylandKeymap, ModifierKeysSetTheRealModifierBitsTheInputSends) {
    KeymapPlan plan;
    XkbKeymap compiled(plan.text());
    ASSERT_NE(compiled.keymap, nullptr);
    const struct {
        Keysym key;
        const char* modifier;
        std::uint32_t bit;
    } rows[] = {{desktop::keys::shift_l, XKB_MOD_NAME_SHIFT, 1u << 0},
                {desktop::keys::control_l, XKB_MOD_NAME_CTRL, 1u << 2},
                {desktop::keys::alt_l, XKB_MOD_NAME_ALT, 1u << 3},
                {desktop::keys::super_l, XKB_MOD_NAME_LOGO, 1u << 6}};
    for (const auto& row : rows) {
        EXPECT_EQ(xkb_keymap_mod_get_index(compiled.keymap.get(), row.modifier), std::countr_zero(row.bit))
            << row.modifier;
        std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(compiled.keymap.get()),
                                                                     xkb_state_unref);
        xkb_state_update_key(state.get(), *plan.keycode_of(row.key), XKB_KEY_DOWN);
        EXPECT_EQ(xkb_state_serialize_mods(state.get(), XKB_STATE_MODS_DEPRESSED), row.bit) << row.modifier;
    }
}

TEST(WaylandKeymap, LentKeycodesAreTakenBackWhenTheSpareOnesRunOut) {
    KeymapPlan plan;
    const std::size_t spare = plan.spare();
    for (std::size_t i = 0; i < spare; ++i) ASSERT_TRUE(plan.lend(0x1004E00 + static_cast<Keysym>(i)));
    EXPECT_EQ(plan.spare(), 0u);
    EXPECT_FALSE(plan.lend(0x1009FA5));
    EXPECT_TRUE(plan.lend(0x1004E00));  // already there
    const Keysym keep[] = {0x1004E01};
    plan.take_back(keep);
    EXPECT_EQ(plan.lent(), 1u);
    EXPECT_TRUE(plan.keycode_of(0x1004E01));
    EXPECT_FALSE(plan.keycode_of(0x1004E00));
    EXPECT_TRUE(plan.keycode_of('a'));  // the base keys are never taken back
    EXPECT_TRUE(plan.lend(0x1009FA5));
    EXPECT_NE(XkbKeymap(plan.text()).keymap, nullptr);
}

TEST(WaylandKeymap, OnlyAnAnnouncedKeymapThatCarriesEveryKeycodeOfThePlanIsOurs) {
    // The compositor announces its own rendering of the keymap it compiled, not the text uploaded.
    auto rendered = [](const std::string& text) {
        XkbKeymap compiled(text);
        char* out = xkb_keymap_get_as_string(compiled.keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
        std::string rendering = out != nullptr ? out : "";
        std::free(out);
        return rendering;
    };
    KeymapPlan plan;
    ASSERT_TRUE(plan.lend(0x1004E16));  // 世
    ASSERT_TRUE(plan.lend(0x10020AC));  // €
    KeymapPlan other_lends = plan;
    other_lends.take_back();
    ASSERT_TRUE(other_lends.lend(0xfc));  // ü where 世 was
    KeymapPlan fewer;                     // nothing lent: a keycode of the plan is missing there

    XkbContext context;
    xkb_rule_names us{nullptr, nullptr, "us", nullptr, nullptr};
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> desktop_keymap(
        xkb_keymap_new_from_names(context.get(), &us, XKB_KEYMAP_COMPILE_NO_FLAGS), xkb_keymap_unref);
    ASSERT_NE(desktop_keymap, nullptr);
    char* desktop_text = xkb_keymap_get_as_string(desktop_keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    const std::string desktop_rendering = desktop_text;
    std::free(desktop_text);

    const struct {
        const char* what;
        std::string announced;
        bool ours;
    } rows[] = {
        {"the plan as uploaded", plan.text(), true},
        {"the plan as the compositor renders it", rendered(plan.text()), true},
        {"another plan's lends", rendered(other_lends.text()), false},
        {"a plan without our lends", rendered(fewer.text()), false},
        {"the desktop's own layout", desktop_rendering, false},
        {"no keymap at all", "", false},
        {"text that does not compile", "xkb_keymap { nonsense", false},
    };
    for (const auto& row : rows) EXPECT_EQ(plan.carried_by(row.announced), row.ours) << row.what;
}

TEST(WaylandCapture, SharedMemoryFormatsBecomeOpaqueRgba) {
    // Two pixels a row, two rows, a stride with padding: red then green, blue then white, as memory bytes.
    const std::vector<std::uint8_t> bgrx = {0,   0, 255, 0, 0,   255, 0,   0, 9, 9, 9, 9,
                                            255, 0, 0,   0, 255, 255, 255, 0, 9, 9, 9, 9};
    const std::vector<std::uint8_t> rgbx = {255, 0, 0,   0, 0,   255, 0,   0, 9, 9, 9, 9,
                                            0,   0, 255, 0, 255, 255, 255, 0, 9, 9, 9, 9};
    const std::vector<std::uint8_t> expected = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    for (auto [format, bytes] : {std::pair{shm_xrgb8888, bgrx}, std::pair{shm_argb8888, bgrx},
                                 std::pair{shm_xbgr8888, rgbx}, std::pair{shm_abgr8888, rgbx}}) {
        auto image = to_rgba(bytes, format, 2, 2, 12, false);
        ASSERT_TRUE(image) << format;
        EXPECT_EQ(image->rgba, expected) << format;
    }
    auto flipped = to_rgba(bgrx, shm_xrgb8888, 2, 2, 12, true);
    ASSERT_TRUE(flipped);
    EXPECT_EQ(std::vector<std::uint8_t>(flipped->rgba.begin(), flipped->rgba.begin() + 8),
              (std::vector<std::uint8_t>{0, 0, 255, 255, 255, 255, 255, 255}));
    EXPECT_FALSE(to_rgba(bgrx, 0x36314752 /* RGB565 */, 2, 2, 12, false));
    EXPECT_FALSE(to_rgba(bgrx, shm_xrgb8888, 2, 3, 12, false));  // fewer rows than claimed
    EXPECT_FALSE(to_rgba(bgrx, shm_xrgb8888, 4, 2, 12, false));  // a stride shorter than a row
}

TEST(WaylandCapture, AScaledOutputIsBroughtToItsLogicalSize) {
    // 4x2 pixels of a 2x output: two 2x2 blocks, black and white, become one black and one white pixel.
    imaging::RgbaImage twice{4, 2, {}};
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 4; ++col) {
            std::uint8_t v = col < 2 ? 0 : 255;
            twice.rgba.insert(twice.rgba.end(), {v, v, v, 255});
        }
    auto halved = scale_to(twice, 2, 1);
    EXPECT_EQ(halved.rgba, (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}));
    // 1.5x: three pixels to two, the middle one shared.
    imaging::RgbaImage three{3, 1, {0, 0, 0, 255, 90, 90, 90, 255, 180, 180, 180, 255}};
    auto two = scale_to(three, 2, 1);
    EXPECT_EQ(two.rgba, (std::vector<std::uint8_t>{30, 30, 30, 255, 150, 150, 150, 255}));
}

TEST(WaylandToplevels, AppIdsGiveTheApplicationNamesAndWindowsAreFoundAgain) {
    auto calculator = running_window(0, "Calculator", "org.gnome.Calculator");
    EXPECT_EQ(calculator.id, 1u);
    EXPECT_EQ(calculator.app_name, "org.gnome.Calculator");
    EXPECT_EQ(calculator.app_instance, "Calculator");
    EXPECT_EQ(running_window(1, "t", "firefox").app_instance, "");
    EXPECT_EQ(running_window(1, "t", "trailing.").app_instance, "");

    std::vector<app_launch::RunningWindow> listing = {running_window(0, "a", "foot"), running_window(1, "b", "foot"),
                                                      running_window(2, "b", "foot")};
    EXPECT_EQ(find_again(listing, running_window(2, "b", "foot")), 2u);  // the one at the same place
    EXPECT_EQ(find_again(listing, running_window(7, "b", "foot")), 1u);  // moved: the first alike
    EXPECT_FALSE(find_again(listing, running_window(0, "a", "kitty")));
}
