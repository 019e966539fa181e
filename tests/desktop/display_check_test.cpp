// The check that tells a lost desktop from any other failure: only an X server that no longer listens
// is a lost desktop; one that is there but takes no more clients is not.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/display_loss.hpp"
#include "test_env.hpp"
// Xlib last: its macros would rewrite names in the headers above.
#include <X11/Xlib.h>

namespace velto {
namespace {

TEST(DisplayCheck, AServerAtItsClientLimitIsThereAndAStoppedOneIsGone) {
    auto xvfb = std::make_unique<testing::Xvfb>(320, 240);
    const std::string name = xvfb->display();
    EXPECT_EQ(platform::display_loss::probe(), std::nullopt);

    // Take every client slot the server has.
    std::vector<Display*> taken;
    while (taken.size() < 2000) {
        Display* display = XOpenDisplay(nullptr);
        if (display == nullptr) break;
        taken.push_back(display);
    }
    ASSERT_LT(taken.size(), 2000u) << "the server never refused a client";
    ASSERT_EQ(XOpenDisplay(nullptr), nullptr);
    EXPECT_EQ(platform::display_loss::probe(), std::nullopt) << "a full server is not a lost desktop";
    for (Display* display : taken) XCloseDisplay(display);

    xvfb.reset();
    testing::ScopedEnv same_display("DISPLAY", name);
    // Reaped is not always gone at once: under ASan on busy cores the check still found the server's
    // sockets answering for a moment. It must say gone once they are closed.
    const std::string gone = "X 显示 " + name + " 已无法连接";
    std::optional<std::string> said;
    EXPECT_TRUE(testing::eventually(
        [&] {
            said = platform::display_loss::probe();
            return said == gone;
        },
        std::chrono::seconds(30)))
        << said.value_or("(nothing)");
}

}  // namespace
}  // namespace velto
