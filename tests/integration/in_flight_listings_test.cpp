// What is left on the in-flight record is reported by what the record says, whatever the way the Hub
// lists operations (only pending ones, every open one, or finished ones too): an operation cut short
// is reported once, one the Hub lists as pending runs, one the Hub has settled is left alone; an
// operation whose "running" report was never confirmed is told as never carried out; an entry goes only
// to the Hub and Hand it came from; a paused Hand asks the Hub for nothing. Over real HTTP against the
// simulated Hub, on a recording desktop.

#include <gtest/gtest.h>

#include "base/uuid.hpp"
#include "fake_desktop_backend.hpp"
#include "hub_operations.hpp"
#include "ops/sync.hpp"
#include "ops_test_support.hpp"
#include "test_env.hpp"

using namespace velto;
using ops_test::credentials_of;
using ops_test::RunningHub;
using ops_test::status_path;
using std::chrono::milliseconds;
using Json = nlohmann::json;
using velto::testing::trail;

namespace {

const std::string cut_short_text = "客户端在执行该操作时意外退出，操作未完成";
const std::string never_carried_out_text = "未能确认操作已开始，未执行";

// One entry of in_flight.json as the client writes it. Empty origin fields are left out, as in the
// entries of earlier versions.
struct Left {
    std::string id;
    std::string kind = "mouse_move";
    std::string hub_url;
    std::string hand_id;
    std::string stage = "started";
    std::optional<std::pair<std::string, std::string>> outcome = std::nullopt;

    Json json() const {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        Json j = {{"operation_id", id},
                  {"kind", kind},
                  {"started_ms", std::chrono::duration_cast<milliseconds>(now).count()}};
        if (!hub_url.empty()) j["hub_url"] = hub_url;
        if (!hand_id.empty()) j["hand_id"] = hand_id;
        if (!stage.empty()) j["stage"] = stage;
        if (outcome) {
            j["outcome"] = outcome->first;
            j["message"] = outcome->second;
        }
        return j;
    }
};

// Public: the table's cases arrange the Hub through the fixture.
class InFlightListings : public ::testing::Test {
public:
    void SetUp() override {
        ASSERT_TRUE(hub.started());
        env.in_flight = std::make_shared<ops::InFlight>(file);
        new_hand();
    }

    // A Hand of its own for each case, so that each starts from an empty queue.
    void new_hand() {
        hand = hub.sim.register_hand("listings@velto.test", uuid::new_v4());
        session = session::Session(credentials_of(hand, "web-cookie"));
    }

    // An operation this Hand took: the Hub has it running.
    std::string taken(const std::string& kind = "mouse_move") {
        auto id = hub.sim.queue_operation(hand.id, kind, Json{{"x", 5}, {"y", 6}});
        auto client = hub::HubClient::create(hub.url());
        EXPECT_TRUE(client->report_status_with_attachment(hand.token, id, "running", std::nullopt, std::nullopt));
        return id;
    }

    // Taken from this Hub by this Hand.
    Left here(std::string id) { return Left{std::move(id), "mouse_move", hub.url(), hand.id, "started", std::nullopt}; }

    void leave(const std::vector<Left>& entries) {
        Json list = Json::array();
        for (const auto& e : entries) list.push_back(e.json());
        velto::testing::write_file(file, list.dump());
    }

    // The ids on record.
    std::vector<std::string> on_record() const {
        if (!std::filesystem::exists(file)) return {};
        std::vector<std::string> ids;
        for (const auto& e : Json::parse(velto::testing::read_file(file))) ids.push_back(e["operation_id"]);
        return ids;
    }

    Result<ops::SyncOutcome> sync(bool enabled = true) { return ops::sync_once(hub.url(), session, enabled, env); }

    velto::testing::TempHome home;
    std::filesystem::path file = home.root() / "state" / "velto-hand" / "in_flight.json";
    velto::testing::FakeDesktopBackend desktop;
    velto::testing::FakeLaunchPlatform launcher;
    ops::SyncEnvironment env{{desktop, launcher},
                             {[] { return std::chrono::steady_clock::now(); }, [](milliseconds) {}}};
    RunningHub hub;
    hub_sim::Hand hand;
    session::Session session;
};

using Trail = std::vector<std::string>;

}  // namespace

TEST_F(InFlightListings, TheRecordDecidesWhateverTheHubLists) {
    // What the Hub shows afterwards of each kind of entry, for each way of listing. Where the Hub's list
    // gives no sign (an operation it settled is not listed), the record's own account goes out.
    struct Case {
        const char* name;
        std::function<std::string(InFlightListings&, std::vector<Left>&)> arrange;
        Trail open, pending, all;
    };
    const Case cases[] = {
        {"cut short while carried out",
         [](auto& t, auto& left) {
             auto id = t.taken();
             left.push_back(t.here(id));
             return id;
         },
         {"running", "failed " + cut_short_text},
         {"running", "failed " + cut_short_text},
         {"running", "failed " + cut_short_text}},
        {"ended, its final report lost",
         [](auto& t, auto& left) {
             auto id = t.taken("mouse_click");
             auto e = t.here(id);
             e.outcome = {{"done", "已点击"}};
             left.push_back(e);
             return id;
         },
         {"running", "done 已点击"},
         {"running", "done 已点击"},
         {"running", "done 已点击"}},
        {"its running report reached the Hub unconfirmed",
         [](auto& t, auto& left) {
             auto id = t.taken();
             auto e = t.here(id);
             e.stage = "announced";
             left.push_back(e);
             return id;
         },
         {"running", "failed " + never_carried_out_text},
         {"running", "failed " + never_carried_out_text},
         {"running", "failed " + never_carried_out_text}},
        {"its running report never reached the Hub",
         [](auto& t, auto& left) {
             auto id = t.hub.sim.queue_operation(t.hand.id, "mouse_move", Json{{"x", 7}, {"y", 8}});
             auto e = t.here(id);
             e.stage = "announced";
             left.push_back(e);
             return id;
         },
         {"running", "done 已移动鼠标"},
         {"running", "done 已移动鼠标"},
         {"running", "done 已移动鼠标"}},
        {"cancelled at the Hub",
         [](auto& t, auto& left) {
             auto id = t.taken();
             EXPECT_TRUE(t.hub.sim.cancel_operation(id));
             left.push_back(t.here(id));
             return id;
         },
         // A Hub that lists only pending operations gives no sign of the cancel.
         {"running"},
         {"running", "failed " + cut_short_text},
         {"running"}},
        {"its final report got through, the entry stayed",
         [](auto& t, auto& left) {
             auto id = t.taken();
             auto client = hub::HubClient::create(t.hub.url());
             EXPECT_TRUE(client->report_status_with_attachment(t.hand.token, id, "done", "已移动鼠标", std::nullopt));
             auto e = t.here(id);
             e.outcome = {{"done", "已移动鼠标"}};
             left.push_back(e);
             return id;
         },
         // Only a Hub that lists finished operations can tell: elsewhere the same report goes again.
         {"running", "done 已移动鼠标", "done 已移动鼠标"},
         {"running", "done 已移动鼠标", "done 已移动鼠标"},
         {"running", "done 已移动鼠标"}},
    };
    for (auto listing : {hub_sim::Listing::Open, hub_sim::Listing::Pending, hub_sim::Listing::All}) {
        SCOPED_TRACE(std::string(hub_sim::name_of(listing)));
        hub.sim.set_listing(listing);
        new_hand();
        std::vector<Left> left;
        std::vector<std::string> ids;
        for (const auto& c : cases) ids.push_back(c.arrange(*this, left));
        leave(left);

        ASSERT_TRUE(sync());
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            SCOPED_TRACE(cases[i].name);
            const Case& c = cases[i];
            EXPECT_EQ(trail(hub.sim, ids[i]), listing == hub_sim::Listing::Open      ? c.open
                                              : listing == hub_sim::Listing::Pending ? c.pending
                                                                                     : c.all);
        }
        EXPECT_TRUE(on_record().empty());
        // Nothing is reported again.
        const auto requests = hub.sim.requests().size();
        ASSERT_TRUE(sync());
        EXPECT_EQ(hub.sim.requests().size(), requests + 2) << "a heartbeat and a pull";
    }
}

TEST_F(InFlightListings, ARunningReportWhoseAnswerIsLostIsToldAsNeverCarriedOut) {
    const auto id = hub.sim.queue_operation(hand.id, "mouse_move", Json{{"x", 5}, {"y", 6}});
    // The Hub takes the report; its answer never arrives.
    hub_sim::Fault lost;
    lost.method = "POST";
    lost.path = status_path(id);
    lost.count = 1;
    lost.delivery = hub_sim::Delivery::Reset;
    lost.partial_bytes = 0;
    hub.sim.add_fault(lost);
    ASSERT_TRUE(sync());
    EXPECT_EQ(hub.sim.operation(id)->status, "running");
    EXPECT_TRUE(desktop.actions().empty()) << "nothing of it is carried out";
    EXPECT_EQ(on_record(), std::vector<std::string>{id});

    ASSERT_TRUE(sync());
    EXPECT_EQ(trail(hub.sim, id), (Trail{"running", "failed " + never_carried_out_text}));
    EXPECT_TRUE(desktop.actions().empty());
    EXPECT_TRUE(on_record().empty());
}

TEST_F(InFlightListings, AnEntryGoesOnlyToTheHubAndHandItCameFrom) {
    // The same ids run here now: an earlier Hub's or another Hand's entry must not be taken for them.
    const auto other_hub = taken();
    const auto other_hand = taken();
    const auto of_old = taken();
    Left from_other_hub = here(other_hub);
    from_other_hub.hub_url = "http://127.0.0.1:9/";
    Left from_other_hand = here(other_hand);
    from_other_hand.hand_id = "another-hand";
    // An entry of an earlier version, without its origin: the Hub listing it as this Hand's running
    // operation is the only sign it belongs here.
    Left old{of_old, "mouse_move", "", "", "", std::nullopt};
    leave({from_other_hub, from_other_hand, old});

    ASSERT_TRUE(sync());
    EXPECT_EQ(trail(hub.sim, other_hub), Trail{"running"});
    EXPECT_EQ(trail(hub.sim, other_hand), Trail{"running"});
    EXPECT_EQ(trail(hub.sim, of_old), (Trail{"running", "failed " + cut_short_text}));
    // Kept for their own Hub and Hand.
    EXPECT_EQ(on_record(), (std::vector<std::string>{other_hub, other_hand}));
}

TEST_F(InFlightListings, APausedHandAsksForNothingAndReportsLeftoversOnceResumed) {
    const auto id = taken();
    leave({here(id)});
    hub.sim.clear_requests();

    ASSERT_TRUE(sync(false));
    const auto requests = hub.sim.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/hands/heartbeat");
    EXPECT_EQ(trail(hub.sim, id), Trail{"running"});
    EXPECT_EQ(on_record(), std::vector<std::string>{id});

    ASSERT_TRUE(sync(true));
    EXPECT_EQ(trail(hub.sim, id), (Trail{"running", "failed " + cut_short_text}));
    EXPECT_TRUE(on_record().empty());
}
