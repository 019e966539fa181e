// The private record of the operations in flight: its text, its file (private, replaced whole, gone
// when empty) and the texts it refuses.
#include <gtest/gtest.h>

#include "state/in_flight_record.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace std::chrono_literals;
using velto::testing::file_mode;
using velto::testing::read_file;
using velto::testing::write_file;

namespace {

inflight::Entry running(std::string id) {
    return {std::move(id),
            "type_text",
            std::chrono::system_clock::time_point(1'765'950'385'123ms),
            std::nullopt,
            "",
            "",
            "",
            std::nullopt};
}

}  // namespace

TEST(InFlightRecord, TextHoldsEachEntryAndItsOutcomeOnceEnded) {
    auto ended = running("op-2");
    ended.kind = "mouse_click";
    ended.outcome = "done";
    ended.message = "已点击";
    const std::vector<inflight::Entry> entries{running("op-1"), ended};
    const std::string text = inflight::text_of(entries);
    EXPECT_EQ(
        text,
        R"([{"operation_id":"op-1","kind":"type_text","started_ms":1765950385123},)"
        R"({"operation_id":"op-2","kind":"mouse_click","started_ms":1765950385123,"outcome":"done","message":"已点击"}])");
    auto back = inflight::entries_from_text(text);
    ASSERT_TRUE(back) << back.error().chain();
    EXPECT_EQ(*back, entries);
}

TEST(InFlightRecord, RefusesTextsItCannotReadWhole) {
    for (const char* text : {"", "{}", "[1]", R"([{"kind":"x"}])", R"([{"operation_id":"a","kind":"x","outcome":5}])",
                             R"([{"operation_id":"a","operation_id":"b","kind":"x"}])", "[{\"operation_id\":\"a\""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(inflight::entries_from_text(text));
    }
    EXPECT_TRUE(inflight::entries_from_text("[]"));
}

TEST(InFlightRecord, FileIsPrivateAndGoesWhenEmpty) {
    velto::testing::TempDir dir;
    const auto record = dir.path() / "state" / "velto-hand" / "operations.jsonl";
    const auto file = inflight::beside(record);
    EXPECT_EQ(file, dir.path() / "state" / "velto-hand" / "in_flight.json");

    auto none = inflight::load(file);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    const std::vector<inflight::Entry> entries{running("op-1")};
    ASSERT_TRUE(inflight::store(file, entries));
    EXPECT_EQ(file_mode(file), 0600u);
    auto loaded = inflight::load(file);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(*loaded, entries);

    ASSERT_TRUE(inflight::store(file, {}));
    EXPECT_FALSE(std::filesystem::exists(file));

    write_file(file, "[{");
    EXPECT_FALSE(inflight::load(file));
}

TEST(InFlightRecord, KeepsWhereAnEntryCameFromAndHowFarItGotAndReadsEntriesWithout) {
    auto entry = running("op-3");
    entry.hub_url = "https://hub.example.org";
    entry.hand_id = "hand-7";
    entry.stage = inflight::Stage::Announced;
    auto started = running("op-4");
    started.stage = inflight::Stage::Started;
    const std::vector<inflight::Entry> entries{entry, started};
    const std::string text = inflight::text_of(entries);
    EXPECT_EQ(text, R"([{"operation_id":"op-3","kind":"type_text","started_ms":1765950385123,)"
                    R"("hub_url":"https://hub.example.org","hand_id":"hand-7","stage":"announced"},)"
                    R"({"operation_id":"op-4","kind":"type_text","started_ms":1765950385123,"stage":"started"}])");
    auto back = inflight::entries_from_text(text);
    ASSERT_TRUE(back) << back.error().chain();
    EXPECT_EQ(*back, entries);

    // An entry of an earlier version: no origin, no stage.
    auto old = inflight::entries_from_text(R"([{"operation_id":"op-1","kind":"type_text","started_ms":5}])");
    ASSERT_TRUE(old);
    ASSERT_EQ(old->size(), 1u);
    EXPECT_TRUE((*old)[0].hub_url.empty());
    EXPECT_TRUE((*old)[0].hand_id.empty());
    EXPECT_FALSE((*old)[0].stage);

    EXPECT_FALSE(inflight::entries_from_text(R"([{"operation_id":"a","kind":"x","stage":"halfway"}])"));
    EXPECT_FALSE(inflight::entries_from_text(R"([{"operation_id":"a","kind":"x","hand_id":3}])"));
}
