// Which input context the window's page gets, and how the web view draws for it.
#include <gtest/gtest.h>

#include "frontend/text_input_plan.hpp"

using namespace velto::frontend;

TEST(TextInputPlan, OnlyTheXimModuleChangesAnything) {
    struct Case {
        TextInputFacts facts;
        TextInputPlan plan;
    };
    const Case cases[] = {
        // The locale picked XIM and no server runs: GTK's own context, the lean view stays.
        {{.module = "xim", .module_forced = false, .xim_server = false}, {.use_gtk_module = true}},
        // A real server over XIM: kept, and the view draws composited so that the page shows it.
        {{.module = "xim", .module_forced = false, .xim_server = true}, {.composited_view = true}},
        // Chosen by the person: kept even without a server, drawn composited.
        {{.module = "xim", .module_forced = true, .xim_server = false}, {.composited_view = true}},
        {{.module = "xim", .module_forced = true, .xim_server = true}, {.composited_view = true}},
        // Other modules draw into the view's own area: nothing to change.
        {{.module = "ibus", .module_forced = false, .xim_server = true}, {}},
        {{.module = "fcitx", .module_forced = true, .xim_server = false}, {}},
        {{.module = "gtk-im-context-simple", .module_forced = false, .xim_server = false}, {}},
        {{.module = "wayland", .module_forced = false, .xim_server = false}, {}},
        {{.module = "", .module_forced = false, .xim_server = false}, {}},
        {{.module = "XIM", .module_forced = false, .xim_server = false}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plan_text_input(c.facts), c.plan)
            << c.facts.module << " forced=" << c.facts.module_forced << " server=" << c.facts.xim_server;
}

TEST(TextInputPlan, XmodifiersNameTheServer) {
    EXPECT_EQ(xim_server_name("@im=fcitx"), "fcitx");
    EXPECT_EQ(xim_server_name("@im=ibus@other=x"), "ibus");
    EXPECT_EQ(xim_server_name("@other=x@im=kinput2 "), "kinput2");
    EXPECT_EQ(xim_server_name("@im=none"), std::nullopt);
    EXPECT_EQ(xim_server_name("@im="), std::nullopt);
    EXPECT_EQ(xim_server_name(""), std::nullopt);
    EXPECT_EQ(xim_server_name("fcitx"), std::nullopt);
}
