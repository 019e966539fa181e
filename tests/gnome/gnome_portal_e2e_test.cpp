#include <gtest/gtest.h>

#include <thread>

#include "desktop/keys.hpp"
#include "gnome_desktop.hpp"
#include "platform/linux/gnome/backend.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

TEST(Scratch, Dialog) {
    HeadlessMutter mutter(VELTO_TEST_SOURCE_DIR, {"1280x800"}, true);
    ASSERT_TRUE(mutter.ready()) << mutter.log();
    GtkProbe probe(VELTO_GTK_PROBE, {}, {});
    ASSERT_TRUE(probe.wait_ready());
    platform::gnome::Backend backend(platform::gnome::Route::PortalAsked);
    auto session = backend.open_session();
    std::optional<Sentence<void>> result;
    std::thread opener([&] { result = session->check_input(); });
    PortalDialogHand hand;
    ASSERT_TRUE(hand.ready()) << hand.failure();
    bool accepted = hand.accept();
    opener.join();
    EXPECT_TRUE(accepted);
    ASSERT_TRUE(*result) << result->error();
    probe.skip_all();
    ASSERT_TRUE(session->move_pointer({333, 555}));
    ASSERT_TRUE(session->click(desktop::MouseButton::Left, 1));
    EXPECT_EQ(probe.next("press "), "press 1 333 555");
    ASSERT_TRUE(session->type_text("Hello portal", {}));
    ASSERT_TRUE(session->tap_key(desktop::keys::enter));
    EXPECT_EQ(probe.next("activate "), "activate Hello portal");
    auto shot = session->capture(*session->monitors()->begin());
    ASSERT_TRUE(shot) << shot.error();
    EXPECT_EQ(shot->image.width, 1280u);
}
