#include "app/worker.hpp"

#include <gtest/gtest.h>

#include <mutex>

#include "test_env.hpp"

using namespace velto;
using namespace velto::app_events;

namespace {

struct RecordingProxy : LoopProxy {
    bool post(TrayMsg msg) override {
        std::lock_guard lock(mutex);
        if (closed) return false;
        messages.push_back(std::move(msg));
        return true;
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return messages.size();
    }
    std::mutex mutex;
    std::vector<TrayMsg> messages;
    bool closed = false;
};

worker_job::Sync sync_job(std::string token) {
    worker_job::Sync job;
    job.hub_url = "https://hub.test";
    job.credentials.hand_token = token;
    return job;
}

}  // namespace

TEST(Worker, RunsJobsInOrderAndEndsAfterGoodbye) {
    auto [sender, receiver] = worker::make_job_channel();
    auto proxy = std::make_shared<RecordingProxy>();
    std::vector<std::string> seen;
    worker::Operations operations;
    operations.sync = [&](const std::string&, session::Session& s, bool) -> Result<ops::SyncOutcome> {
        std::string token = s.credentials()->hand_token.str();
        seen.push_back(token);
        if (token == "fail") return fail(Error::kicked("底层").context("同步出错"));
        return token == "kick" ? ops::SyncOutcome::Kicked : ops::SyncOutcome::Continued;
    };
    operations.goodbye = [&](const std::string&, session::Session&, bool) { seen.push_back("bye"); };

    ASSERT_TRUE(sender.send(sync_job("ok")));
    ASSERT_TRUE(sender.send(sync_job("fail")));
    ASSERT_TRUE(sender.send(sync_job("kick")));
    ASSERT_TRUE(sender.send(worker_job::Goodbye{}));
    ASSERT_TRUE(sender.send(sync_job("after")));
    worker::run_worker(std::move(receiver), proxy, operations);

    EXPECT_EQ(seen, (std::vector<std::string>{"ok", "fail", "kick", "bye"}));
    ASSERT_EQ(proxy->messages.size(), 4u);
    auto& failed = std::get<tray_msg::SyncFinished>(proxy->messages[1]).outcome;
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().outermost(), "同步出错");
    EXPECT_TRUE(is_kicked(failed.error())) << "the error keeps its kind across the thread";
    EXPECT_EQ(std::get<tray_msg::SyncFinished>(proxy->messages[2]).outcome, ops::SyncOutcome::Kicked);
    EXPECT_TRUE(std::holds_alternative<tray_msg::GoodbyeFinished>(proxy->messages[3]));
    EXPECT_FALSE(sender.send(sync_job("gone")));  // the receiving end is gone
}

TEST(Worker, ThreadEndsWhenTheLoopIsGoneOrTheChannelCloses) {
    auto proxy = std::make_shared<RecordingProxy>();
    proxy->closed = true;
    std::atomic<int> runs{0};
    worker::Operations operations;
    operations.sync = [&](const std::string&, session::Session&, bool) -> Result<ops::SyncOutcome> {
        ++runs;
        return ops::SyncOutcome::Continued;
    };
    operations.goodbye = [](const std::string&, session::Session&, bool) {};
    auto [sender, receiver] = worker::make_job_channel();
    ASSERT_TRUE(worker::start_worker(std::move(receiver), proxy, operations));
    sender.send(sync_job("a"));
    EXPECT_TRUE(velto::testing::eventually([&] { return !sender.send(sync_job("b")); }, std::chrono::seconds(2)));
    EXPECT_EQ(runs, 1);
}
