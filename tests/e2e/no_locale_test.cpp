// The real client started with no locale at all (LANG, LC_ALL, LC_CTYPE and LANGUAGE empty, as on a
// fresh machine or a minimal login): the text it types and the sentences it reports are exact UTF-8 all
// the same. The text goes to the native GTK probe window, which reads it as a person's application would.
#include <gtest/gtest.h>

#include "client_on_x11.hpp"
#include "gtk_probe.hpp"
#include "hub_sim/hub_sim.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;
using hub_sim::Json;

namespace {

class NoLocale : public ClientOnX11 {
protected:
    NoLocale() : ClientOnX11(1600, 900) {}
};

}  // namespace

TEST_F(NoLocale, WhatItTypesAndReportsIsExactUtf8) {
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    GtkProbe probe(VELTO_GTK_PROBE, {"GDK_BACKEND=x11", "LANG=C.UTF-8"});
    ASSERT_TRUE(probe.wait_ready(60s)) << ::testing::PrintToString(probe.events());  // a last guard
    start_client({}, {"LANG=", "LC_ALL=", "LC_CTYPE=", "LANGUAGE="});
    ASSERT_TRUE(eventually([&] { return !visible_windows().empty(); }, 60s));  // a last guard

    // Latin with a diacritic, Chinese, a symbol and a character beyond the basic plane.
    const std::string text = "Zoë · 中文输入 ✓ 😀";
    const auto op = sim.queue_operation(hand->id, "type_text", Json{{"text", text}});
    ASSERT_TRUE(eventually(
        [&] {
            auto seen = sim.operation(op);
            return seen && (seen->status == "done" || seen->status == "failed");
        },
        60s));
    auto seen = *sim.operation(op);
    ASSERT_FALSE(seen.history.empty());
    const std::string said = seen.history.back().message.value_or("");
    ASSERT_EQ(seen.status, "done") << said;
    EXPECT_TRUE(eventually([&] { return probe.typed() == text; }, 5s)) << probe.typed();
    // The report is the client's own sentence, whole.
    EXPECT_EQ(said, "已输入文字");
}
