// The rule that settles an entry left on the in-flight record, given the Hub's list: the record says
// what is reported, the list only says what never started or what the Hub has settled, and an entry
// goes only to the Hub and Hand it came from.

#include <gtest/gtest.h>

#include "ops/in_flight.hpp"

using namespace velto;
using namespace std::chrono_literals;
using Verdict = ops::Settlement::Verdict;

namespace {

const auto now = std::chrono::system_clock::time_point(1'765'950'385'123ms);
const ops::Origin here = ops::Origin::of("https://hub.example.org/", "hand-1");

inflight::Entry entry(std::optional<inflight::Stage> stage, std::optional<std::string> outcome = std::nullopt,
                      std::string hub = "https://hub.example.org", std::string hand = "hand-1") {
    return {"op-1",         "mouse_move",    now - 1h, std::move(outcome), outcome ? "已移动鼠标" : "",
            std::move(hub), std::move(hand), stage};
}

}  // namespace

TEST(InFlightSettle, TheRecordDecidesAndTheListOnlySaysWhatNeverStartedOrIsSettled) {
    using inflight::Stage;
    const std::string interrupted(ops::interrupted_message), not_started(ops::not_started_message),
        lost(ops::desktop_lost_message);
    const struct {
        const char* name;
        inflight::Entry entry;
        std::optional<std::string_view> listed;
        bool desktop_lost;
        Verdict verdict;
        std::string status, message;
    } cases[] = {
        {"cut short, not listed", entry(Stage::Started), std::nullopt, false, Verdict::Report, "failed", interrupted},
        {"cut short, listed running", entry(Stage::Started), "running", false, Verdict::Report, "failed", interrupted},
        {"cut short by a lost desktop", entry(Stage::Started), "running", true, Verdict::Report, "failed", lost},
        {"announced only, listed running", entry(Stage::Announced), "running", false, Verdict::Report, "failed",
         not_started},
        {"announced only, not listed", entry(Stage::Announced), std::nullopt, true, Verdict::Report, "failed",
         not_started},
        {"announced only, listed pending", entry(Stage::Announced), "pending", false, Verdict::Drop, "", ""},
        {"ended, not listed", entry(Stage::Started, "done"), std::nullopt, false, Verdict::Report, "done",
         "已移动鼠标"},
        {"ended, listed done", entry(Stage::Started, "done"), "done", false, Verdict::Drop, "", ""},
        {"cut short, listed cancelled", entry(Stage::Started), "cancelled", false, Verdict::Drop, "", ""},
        {"cut short, listed failed", entry(Stage::Started), "failed", false, Verdict::Drop, "", ""},
        {"cut short, listed in a state of the Hub's own", entry(Stage::Started), "expired", false, Verdict::Drop, "",
         ""},
        {"another Hub's", entry(Stage::Started, std::nullopt, "https://old.example.org"), "running", false,
         Verdict::Keep, "", ""},
        {"another Hand's", entry(Stage::Started, std::nullopt, "https://hub.example.org", "hand-2"), "running", false,
         Verdict::Keep, "", ""},
        {"an earlier version's, listed running", entry(std::nullopt, std::nullopt, "", ""), "running", false,
         Verdict::Report, "failed", interrupted},
        {"an earlier version's, not listed", entry(std::nullopt, std::nullopt, "", ""), std::nullopt, false,
         Verdict::Drop, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto settled = ops::settle(c.entry, here, c.listed, c.desktop_lost, now);
        EXPECT_EQ(settled.verdict, c.verdict);
        EXPECT_EQ(settled.status, c.status);
        EXPECT_EQ(settled.message, c.message);
    }
}

TEST(InFlightSettle, AnotherHubsEntryIsKeptForAMonthThenLetGo) {
    auto foreign = entry(inflight::Stage::Started, std::nullopt, "https://old.example.org");
    foreign.started = now - ops::foreign_entry_keep + 1h;
    EXPECT_EQ(ops::settle(foreign, here, std::nullopt, false, now).verdict, Verdict::Keep);
    foreign.started = now - ops::foreign_entry_keep - 1h;
    EXPECT_EQ(ops::settle(foreign, here, std::nullopt, false, now).verdict, Verdict::Drop);
}

TEST(InFlightSettle, AHubIsTheSameWhateverTrailingSlashOrBlanks) {
    EXPECT_EQ(ops::Origin::of(" https://hub.example.org/ ", "h"), ops::Origin::of("https://hub.example.org", "h"));
    EXPECT_NE(ops::Origin::of("https://hub.example.org", "h"), ops::Origin::of("https://hub.example.org:8443", "h"));
}
