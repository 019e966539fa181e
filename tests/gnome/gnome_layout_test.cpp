// Typing on a desktop whose keyboard layout is Russian: the virtual keyboard has no Latin letters
// there, so they must be pasted instead of silently dropped, while Cyrillic goes as keys.

#include <gtest/gtest.h>

#include "desktop/keys.hpp"
#include "gnome_desktop.hpp"
#include "platform/linux/gnome/backend.hpp"

namespace velto {
namespace {

TEST(GnomeLayout, EveryCharacterArrivesOnARussianLayout) {
    testing::HeadlessMutter mutter(VELTO_TEST_SOURCE_DIR, {"1280x800"}, {"XKB_DEFAULT_LAYOUT=ru"});
    ASSERT_TRUE(mutter.ready()) << mutter.log();
    testing::GtkProbe probe(VELTO_GTK_PROBE_GNOME);
    ASSERT_TRUE(probe.wait_ready());

    for (std::string_view text : {"привет world 你好", "abc", "Ёлка 1 2 3"}) {
        auto session = platform::gnome::Backend().open_session();
        auto typed = session->type_text(text, {});
        ASSERT_TRUE(typed) << typed.error();
        ASSERT_TRUE(session->tap_key(desktop::keys::enter));
        EXPECT_EQ(probe.next("activate "), "activate " + std::string(text));
    }
}

}  // namespace
}  // namespace velto
