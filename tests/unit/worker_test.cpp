#include "shell/worker.hpp"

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
    worker::Operations ops;
    ops.sync = [&](const std::string&, session::Session& s, bool) -> Result<bool> {
        std::string token = s.credentials()->hand_token.str();
        seen.push_back(token);
        if (token == "fail") return fail(Error("底层").context("同步出错"));
        return token == "kick";
    };
    ops.goodbye = [&](const std::string&, session::Session&, bool) { seen.push_back("bye"); };

    ASSERT_TRUE(sender.send(sync_job("ok")));
    ASSERT_TRUE(sender.send(sync_job("fail")));
    ASSERT_TRUE(sender.send(sync_job("kick")));
    ASSERT_TRUE(sender.send(worker_job::Goodbye{}));
    ASSERT_TRUE(sender.send(sync_job("after")));
    worker::run_worker(std::move(receiver), proxy, ops);

    EXPECT_EQ(seen, (std::vector<std::string>{"ok", "fail", "kick", "bye"}));
    ASSERT_EQ(proxy->messages.size(), 4u);
    auto& failed = std::get<tray_msg::SyncFinished>(proxy->messages[1]);
    EXPECT_EQ(failed.error, "同步出错");
    EXPECT_FALSE(failed.kicked);
    EXPECT_TRUE(std::get<tray_msg::SyncFinished>(proxy->messages[2]).kicked);
    EXPECT_TRUE(std::holds_alternative<tray_msg::GoodbyeFinished>(proxy->messages[3]));
    EXPECT_FALSE(sender.send(sync_job("gone")));  // the receiving end is gone
}

TEST(Worker, ThreadEndsWhenTheLoopIsGoneOrTheChannelCloses) {
    auto proxy = std::make_shared<RecordingProxy>();
    proxy->closed = true;
    std::atomic<int> runs{0};
    worker::Operations ops;
    ops.sync = [&](const std::string&, session::Session&, bool) -> Result<bool> {
        ++runs;
        return false;
    };
    ops.goodbye = [](const std::string&, session::Session&, bool) {};
    auto [sender, receiver] = worker::make_job_channel();
    ASSERT_TRUE(worker::start_worker(std::move(receiver), proxy, ops));
    sender.send(sync_job("a"));
    EXPECT_TRUE(velto::testing::eventually([&] { return !sender.send(sync_job("b")); }, std::chrono::seconds(2)));
    EXPECT_EQ(runs, 1);
}
