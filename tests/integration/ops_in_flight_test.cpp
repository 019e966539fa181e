// The record of the operation in flight, against the simulated Hub over real HTTP on a recording
// desktop: noted before the "running" report and cleared after the final report; what an instance
// that died left there is reported by the next one (its own outcome, or failed with a sentence), with
// the usual retries, kept while the Hub cannot be reached, and never reported twice; a desktop that
// went away under an operation is reported as that.

#include <gtest/gtest.h>

#include "fake_desktop_backend.hpp"
#include "hub_operations.hpp"
#include "ops/in_flight.hpp"
#include "ops/sync.hpp"
#include "ops_test_support.hpp"
#include "state/in_flight_record.hpp"
#include "test_env.hpp"

using namespace velto;
using ops_test::credentials_of;
using ops_test::RunningHub;
using ops_test::status_path;
using std::chrono::milliseconds;
using Json = nlohmann::json;
using velto::testing::trail;

namespace {

hub_sim::Fault failing(const std::string& path, int status, int count, int skip = 0) {
    hub_sim::Fault f;
    f.method = "POST";
    f.path = path;
    f.status = status;
    f.count = count;
    f.skip = skip;
    return f;
}

const std::string interrupted = std::string(ops::interrupted_message);

class InFlightRecord : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hub.started());
        hand = hub.sim.register_hand("hand@velto.test", ops_test::test_machine_id);
        session = session::Session(credentials_of(hand, "web-cookie"));
        env.in_flight = in_flight;
        env.on_finished = [this](const oplog::Entry& e) { recorded.push_back(e.operation_id + " " + e.outcome); };
    }

    // What a killed instance leaves: the operation running at the Hub and its entry on record.
    std::string left_running(const std::string& kind, std::optional<std::string> outcome = std::nullopt,
                             std::string message = {}) {
        auto id = hub.sim.queue_operation(hand.id, kind, Json{{"x", 1}, {"y", 1}});
        auto client = hub::HubClient::create(hub.url());
        EXPECT_TRUE(client->report_status_with_attachment(hand.token, id, "running", std::nullopt, std::nullopt));
        auto entries = inflight::load(file).value_or(std::vector<inflight::Entry>{});
        entries.push_back({id, kind, std::chrono::system_clock::now(), std::move(outcome), std::move(message),
                           hub.url(), hand.id, inflight::Stage::Started});
        EXPECT_TRUE(inflight::store(file, entries));
        return id;
    }

    std::vector<inflight::Entry> on_record() { return inflight::load(file).value_or(std::vector<inflight::Entry>{}); }

    Result<ops::SyncOutcome> sync() { return ops::sync_once(hub.url(), session, true, env); }

    velto::testing::TempHome home;
    std::filesystem::path file = home.root() / "state" / "velto-hand" / "in_flight.json";
    std::shared_ptr<ops::InFlight> in_flight = std::make_shared<ops::InFlight>(file);
    velto::testing::FakeDesktopBackend desktop;
    velto::testing::FakeLaunchPlatform launcher;
    ops::SyncEnvironment env{{desktop, launcher},
                             {[] { return std::chrono::steady_clock::now(); }, [](milliseconds) {}}};
    std::vector<std::string> recorded;
    RunningHub hub;
    hub_sim::Hand hand;
    session::Session session;
};

}  // namespace

TEST_F(InFlightRecord, IsWrittenBeforeTheRunningReportAndClearedAfterTheFinalOne) {
    const auto id = hub.sim.queue_operation(hand.id, "mouse_move", Json{{"x", 5}, {"y", 6}});
    std::vector<std::string> seen_during;  // what the record and the Hub said while the pointer moved
    desktop.fail_when = [&](const std::string& call) -> std::optional<std::string> {
        if (call.starts_with("move")) {
            for (const auto& e : on_record())
                seen_during.push_back(e.operation_id + (e.outcome ? " ended" : " running"));
            seen_during.push_back("hub " + hub.sim.operation(id)->status);
        }
        return std::nullopt;
    };
    ASSERT_TRUE(sync());
    EXPECT_EQ(seen_during, (std::vector<std::string>{id + " running", "hub running"}));
    EXPECT_TRUE(on_record().empty());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(trail(hub.sim, id), (std::vector<std::string>{"running", "done 已移动鼠标"}));
}

TEST_F(InFlightRecord, WhatADeadInstanceLeftIsReportedOnceByTheNextStart) {
    const auto cut_short = left_running("type_text");
    const auto ended = left_running("mouse_click", "done", "已点击");
    const auto failed = left_running("mouse_move", "failed", "无法移动鼠标：X 显示已断开");
    // The kill came before its "running" report landed: it never started, and runs now.
    const auto never_started = hub.sim.queue_operation(hand.id, "mouse_move", Json{{"x", 7}, {"y", 8}});
    auto entries = on_record();
    entries.push_back({never_started, "mouse_move", std::chrono::system_clock::now(), std::nullopt, "", hub.url(),
                       hand.id, inflight::Stage::Announced});
    ASSERT_TRUE(inflight::store(file, entries));

    ASSERT_TRUE(sync());
    EXPECT_EQ(trail(hub.sim, cut_short), (std::vector<std::string>{"running", "failed " + interrupted}));
    EXPECT_EQ(trail(hub.sim, ended), (std::vector<std::string>{"running", "done 已点击"}));
    EXPECT_EQ(trail(hub.sim, failed), (std::vector<std::string>{"running", "failed 无法移动鼠标：X 显示已断开"}));
    EXPECT_EQ(trail(hub.sim, never_started), (std::vector<std::string>{"running", "done 已移动鼠标"}));
    EXPECT_TRUE(on_record().empty());
    EXPECT_EQ(recorded, (std::vector<std::string>{cut_short + " failed", ended + " done", failed + " failed",
                                                  never_started + " done"}));

    ASSERT_TRUE(sync());  // nothing is reported again
    EXPECT_EQ(trail(hub.sim, cut_short).size(), 2u);
    EXPECT_EQ(trail(hub.sim, ended).size(), 2u);
}

TEST_F(InFlightRecord, AnEntryThatCannotBeReportedYetStaysForTheNextTry) {
    const auto id = left_running("type_text");
    // Down while the report is tried three times, as on a flaky network at start-up.
    hub.sim.add_fault(failing(status_path(id), 503, 3));
    ASSERT_TRUE(sync());
    EXPECT_EQ(on_record().size(), 1u);
    EXPECT_EQ(hub.sim.operation(id)->status, "running");

    // The pull itself failing keeps it too.
    hub.sim.add_fault(failing("/api/hands/operations/pull", 503, 1));
    EXPECT_FALSE(sync());
    EXPECT_EQ(on_record().size(), 1u);

    ASSERT_TRUE(sync());
    EXPECT_EQ(trail(hub.sim, id), (std::vector<std::string>{"running", "failed " + interrupted}));
    EXPECT_TRUE(on_record().empty());
}

TEST_F(InFlightRecord, AFinalReportThatDidNotGetOutIsSentAtTheNextCycleExactlyOnce) {
    const auto id = hub.sim.queue_operation(hand.id, "mouse_click", Json{{"x", 5}, {"y", 6}});
    // The running report passes; the final report fails on all three tries.
    hub.sim.add_fault(failing(status_path(id), 500, 3, 1));
    ASSERT_TRUE(sync());
    EXPECT_EQ(hub.sim.operation(id)->status, "running");
    ASSERT_EQ(on_record().size(), 1u);
    EXPECT_EQ(on_record()[0].outcome, "done");

    ASSERT_TRUE(sync());
    EXPECT_EQ(trail(hub.sim, id), (std::vector<std::string>{"running", "done 已点击"}));
    EXPECT_TRUE(on_record().empty());
    EXPECT_EQ(std::count(desktop.calls.begin(), desktop.calls.end(), "click left 1"), 1);
}

TEST_F(InFlightRecord, AFailureUnderADesktopThatWentAwayIsReportedAsThat) {
    const auto id = hub.sim.queue_operation(hand.id, "mouse_move", Json{{"x", 5}, {"y", 6}});
    desktop.fail_when = [](const std::string& call) -> std::optional<std::string> {
        if (call.starts_with("move")) return "连接已断开";
        return std::nullopt;
    };
    env.desktop_gone = [] { return std::optional<std::string>("X 显示 :99 已无法连接"); };
    ASSERT_TRUE(sync());
    EXPECT_EQ(trail(hub.sim, id),
              (std::vector<std::string>{"running", "failed " + std::string(ops::desktop_lost_message)}));
}

TEST_F(InFlightRecord, OnceTheDesktopIsLostOnlyThatPathReports) {
    const auto id = hub.sim.queue_operation(hand.id, "type_text", Json{{"text", "abc"}});
    auto client = hub::HubClient::create(hub.url());
    hub::OperationView op;
    op.id = id;
    op.kind = "type_text";
    ASSERT_TRUE(in_flight->start(op, ops::Origin::of(hub.url(), hand.id), hand.token, [&] {
        return client->report_status_with_attachment(hand.token, id, "running", std::nullopt, std::nullopt);
    }));

    std::vector<std::string> reported;
    EXPECT_TRUE(in_flight->desktop_lost(milliseconds(100), [&](const oplog::Entry& e) {
        reported.push_back(e.operation_id + " " + e.outcome + " " + e.message);
    }));
    EXPECT_EQ(trail(hub.sim, id),
              (std::vector<std::string>{"running", "failed " + std::string(ops::desktop_lost_message)}));
    EXPECT_EQ(reported, std::vector<std::string>{id + " failed " + std::string(ops::desktop_lost_message)});

    // The cycle's own end of the operation comes too late: it is not sent.
    bool sent = false;
    auto finished = in_flight->finish(id, "failed", "无法输入文字：连接已断开", [&] {
        sent = true;
        return Result<void>{};
    });
    EXPECT_FALSE(finished);
    EXPECT_FALSE(sent);
    EXPECT_EQ(trail(hub.sim, id).size(), 2u);
    EXPECT_TRUE(on_record().empty());
}
