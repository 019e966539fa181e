// The compositor's session outlives an operation for a short grace period only: the next operation
// takes it over, it ends by itself afterwards or with the backend, and a session that offered the
// clipboard is not kept. Whether a screen cast runs is read from PipeWire, as any program sees it.

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "desktop/screen.hpp"
#include "mutter_probe_suite.hpp"
#include "platform/linux/gnome/backend.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using platform::gnome::Backend;
using platform::gnome::Route;
using testing::GtkProbe;
using testing::HeadlessMutter;
using testing::MutterProbeSetup;
using testing::MutterProbeSuite;

// The compositor's screen-cast streams that PipeWire has now, by serial number (a node's id is given
// again to a later node; its serial is not).
std::vector<std::string> screen_casts() {
    const auto dump = nlohmann::json::parse(testing::run_command("pw-dump 2>/dev/null"), nullptr, false);
    if (!dump.is_array()) return {"no answer from PipeWire"};  // never what a test expects
    std::vector<std::string> nodes;
    for (const auto& object : dump) {
        if (object.value("type", "") != "PipeWire:Interface:Node") continue;
        const auto props = object.value("info", nlohmann::json::object()).value("props", nlohmann::json::object());
        if (props.value("media.class", "") == "Stream/Output/Video")
            nodes.push_back(props.value("object.serial", nlohmann::json()).dump());
    }
    return nodes;
}

bool no_screen_cast() {
    return screen_casts().empty();
}

// A screenshot action as the executor carries it out.
void take_screenshot(desktop::Backend& backend) {
    auto session = backend.open_session();
    ASSERT_TRUE(session->check_capture()) << session->check_capture().error();
    auto shot = desktop::capture_display(*session, std::nullopt);
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_EQ(shot->image.width, 1280u);
}

class GnomeSessionGrace : public MutterProbeSuite<GnomeSessionGrace> {
public:
    static MutterProbeSetup setup() { return {}; }

protected:
    void SetUp() override {
        MutterProbeSuite::SetUp();
        if (HasFatalFailure()) return;
        // Whatever an earlier test left has ended.
        ASSERT_TRUE(testing::eventually(no_screen_cast, 20s, 100ms));
    }
};

TEST_F(GnomeSessionGrace, TheNextOperationTakesTheSessionOverAndItEndsByItself) {
    // Long enough for a loaded machine to read PipeWire and take the next screenshot within it.
    Backend backend(Route::Direct, {}, 5s);
    take_screenshot(backend);
    const auto kept = screen_casts();
    ASSERT_EQ(kept.size(), 1u) << "the screen cast ended with the operation";

    // The next operation records through the same stream: no second session was started.
    take_screenshot(backend);
    EXPECT_EQ(screen_casts(), kept);

    // Nothing more comes: the screen cast ends by itself, the backend still there.
    EXPECT_TRUE(testing::eventually(no_screen_cast, 20s, 100ms)) << "still running";

    // An operation after that starts afresh.
    take_screenshot(backend);
    const auto fresh = screen_casts();
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_NE(fresh, kept);
}

TEST_F(GnomeSessionGrace, TheBackendsEndEndsAKeptSession) {
    {
        Backend backend(Route::Direct, {}, 1h);
        take_screenshot(backend);
        ASSERT_EQ(screen_casts().size(), 1u);
    }
    EXPECT_TRUE(testing::eventually(no_screen_cast, 10s, 100ms));
}

// Applications read what a session offers on the clipboard from the session itself, which answers only
// while it runs an operation: such a session ends with its operation, and the compositor's copy serves.
TEST_F(GnomeSessionGrace, ASessionThatPastedIsNotKept) {
    Backend backend(Route::Direct, {}, 1h);
    {
        auto session = backend.open_session();
        ASSERT_TRUE(session->type_text("你好", {}));
        ASSERT_TRUE(session->tap_key(desktop::keys::enter));
    }
    EXPECT_EQ(probe_->next("activate "), "activate 你好");
    EXPECT_TRUE(testing::eventually(no_screen_cast, 10s, 100ms)) << "kept with its clipboard";
}

}  // namespace
}  // namespace velto
