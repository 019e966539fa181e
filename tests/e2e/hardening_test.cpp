// The real velto-hand binary under a private Xvfb, D-Bus session and simulated Hub, for the rough
// edges: a second start against a running one, clearing the sign-in while one runs, a lost "done"
// report of a computer-use task, quitting on signals, and the modes of every file it keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <map>
#include <sstream>
#include <thread>

#include "base/json.hpp"
#include "base/uuid.hpp"
#include "client_on_x11.hpp"
#include "hub_sim/hub_sim.hpp"
#include "main/startup.hpp"
#include "sni_watcher.hpp"
#include "state/session.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;

namespace {

const std::string heartbeat_path = "/api/hands/heartbeat";

// Every file under the folder, by path, with its bytes and mode, leaving out the web view's own store
// (the running client's engine writes there whenever it likes).
std::map<std::string, std::string> contents_under(const std::filesystem::path& root) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root, ec)) {
        if (entry.path().string().find("/webview") != std::string::npos) continue;
        struct stat st {};
        if (::lstat(entry.path().c_str(), &st) != 0) continue;
        std::string& record = out[entry.path().string()] = std::to_string(st.st_mode) + ":";
        if (S_ISREG(st.st_mode)) record += read_file(entry.path());
    }
    return out;
}

class Hardening : public ClientOnX11 {
protected:
    Hardening() : ClientOnX11(1600, 900) {}

    std::unique_ptr<SniWatcher> watcher = std::make_unique<SniWatcher>();

    void hide_window() {
        run_command("xdotool windowactivate --sync " + visible_windows().front() + " 2>/dev/null; xdotool key alt+F4");
    }

    std::filesystem::path config_dir() const { return home.config_file().parent_path(); }

    // The data and config folders as a run that writes nothing leaves them.
    std::map<std::string, std::string> kept_files() {
        auto out = contents_under(home.data_dir());
        out.merge(contents_under(config_dir()));
        return out;
    }

    // A signed-in client with its tray up and its window shown, then hidden.
    ChildProcess& running_signed_in() {
        stored_sign_in();
        auto& first = start_client();
        // Last guards: the tray and the window come when the client's start-up is through, which on
        // two busy cores took up to 18 s (its log) before the loop began.
        EXPECT_TRUE(eventually([&] { return watcher->menu_labels().has_value(); }, 60s));
        EXPECT_TRUE(eventually([&] { return !visible_windows().empty(); }, 30s));
        hide_window();
        EXPECT_TRUE(eventually([&] { return visible_windows().empty(); }, 30s));
        return first;
    }
};

TEST_F(Hardening, ASecondStartTouchesNeitherTheHubNorAFileAndTheFirstShowsItsWindow) {
    auto& first = running_signed_in();
    const auto files_before = kept_files();
    ASSERT_TRUE(files_before.contains((home.data_dir() / "session.json").string()));
    // The first client's own traffic is its tick, a heartbeat and a pull about every 10 s, and the pages
    // its window loads as it is shown again. A heartbeat sooner than that after the one before it, or
    // any other request, comes from the second start.
    const auto seen = sim.requests().size();
    auto& second = start_client();
    EXPECT_EQ(second.wait_for(15s), 0);
    const auto after = sim.requests();
    std::optional<std::int64_t> last_beat;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const auto& r = after[i];
        const bool page = r.method == "GET" && !r.path.starts_with("/api/");
        const bool tick = page || r.path == heartbeat_path || r.path == "/api/hands/operations/pull";
        if (i >= seen) {
            EXPECT_TRUE(tick) << r.method << " " << r.path;
            if (r.path == heartbeat_path && last_beat) {
                EXPECT_GE(r.at_ms - *last_beat, 8000) << "an extra heartbeat";
            }
        }
        if (r.path == heartbeat_path) last_beat = r.at_ms;
    }
    EXPECT_EQ(kept_files(), files_before);
    EXPECT_TRUE(first.running());
    EXPECT_TRUE(eventually([&] { return visible_windows().size() == 1; }, 5s)) << "the first shows its window";
}

TEST_F(Hardening, ForgettingTheLocalLoginUnderARunningClientIsRefusedAndRemovesNothing) {
    auto& first = running_signed_in();
    const auto before = kept_files();
    ASSERT_TRUE(before.contains((home.data_dir() / "session.json").string()));

    auto& forget = start_client({"--forget-local-login"});
    EXPECT_EQ(forget.wait_for(15s), 1);
    EXPECT_EQ(lines_of(client_output(clients.size() - 1)),
              std::vector<std::string>{std::string(startup::forget_while_running_message)});
    EXPECT_EQ(kept_files(), before);
    EXPECT_TRUE(first.running());
}

TEST_F(Hardening, AComputerUseTaskWhoseDoneReportIsLostOnceEndsDone) {
    auto hand = stored_sign_in();
    const auto id = sim.queue_operation(hand.id, "computer_use", json::Json{{"goal", "看看屏幕"}});
    sim.script_answers(id, {json::Json{{"ok", true}, {"status", "done"}, {"message", "看过了"}}});
    hub_sim::Fault lost;
    lost.method = "POST";
    lost.path = "/api/hands/operations/" + id + "/status";
    lost.status = 503;
    lost.count = 1;
    lost.skip = 1;  // "running" passes; the first "done" does not
    sim.add_fault(lost);

    start_client();
    ASSERT_TRUE(eventually([&] { return sim.operation(id)->status == "done"; }, 40s));
    auto op = *sim.operation(id);
    ASSERT_EQ(op.history.size(), 2u);
    EXPECT_EQ(op.history[1].message, "看过了");
    EXPECT_TRUE(op.history[1].attachment);
    EXPECT_EQ(requests_to("POST", lost.path).size(), 3u);
}

TEST_F(Hardening, TheWindowDoesNotWaitOnAStalledHubOrALongQueue) {
    const struct {
        const char* name;
        bool stall_pull;
        std::size_t waits;
        std::chrono::seconds bound;  // hang detectors: a request's own time-out is 20 s, 10,000 waits hours
    } rows[] = {{"stalled pull body", true, 0, 18s}, {"10,000 queued waits", false, 10'000, 40s}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto hand = stored_sign_in();
        if (row.waits != 0) sim.queue_operations(hand.id, "wait", row.waits, json::Json{{"seconds", 1}});
        if (row.stall_pull) {
            hub_sim::Fault stall;
            stall.method = "POST";
            stall.path = "/api/hands/operations/pull";
            stall.delivery = hub_sim::Delivery::Stall;
            stall.partial_bytes = 5;
            stall.max_s = 60;
            stall.count = 1;
            sim.add_fault(stall);
        }
        const auto seen = sim.requests().size();
        const auto checks_before = requests_to("GET", "/api/auth/me").size();
        auto& client = start_client();
        // What the window waits on is the start-up sync: from its first request to the client's next
        // step, the check of the window's session, both as the Hub saw them. The window is built after
        // that at whatever speed the machine allows (most of a minute on two busy cores): waited for,
        // with a last guard.
        ASSERT_TRUE(wait_request("GET", "/api/auth/me", checks_before + 1, 90s));
        const auto requests = sim.requests();
        ASSERT_GT(requests.size(), seen);
        const auto sync_started = requests[seen].at_ms;
        const auto sync_ended = requests_to("GET", "/api/auth/me")[checks_before].at_ms;
        EXPECT_LT(sync_ended - sync_started, std::chrono::milliseconds(row.bound).count());
        EXPECT_TRUE(eventually([&] { return !visible_windows().empty(); }, 90s));
        // The worker takes over where the start-up sync left off.
        const auto done_now = [&] {
            std::size_t done = 0;
            for (const auto& op : sim.operations()) done += op.status == "done";
            return done;
        };
        if (row.waits != 0) {
            const auto before = done_now();
            EXPECT_TRUE(eventually([&] { return done_now() > before; }, 20s));
        }
        EXPECT_TRUE(client.running());
        client.terminate();
        sim.clear_faults();
    }
}

class QuitOnSignal : public Hardening, public ::testing::WithParamInterface<int> {};

TEST_P(QuitOnSignal, SaysGoodbyeAndExitsCleanly) {
    auto& client = running_signed_in();
    const auto beats = requests_to("POST", heartbeat_path).size();
    ASSERT_GE(beats, 1u);
    ASSERT_EQ(::kill(client.pid(), GetParam()), 0);
    EXPECT_EQ(client.wait_for(10s), 0);
    auto after = requests_to("POST", heartbeat_path);
    ASSERT_GT(after.size(), beats);
    EXPECT_EQ(json::parse_strict(after.back().body)->value("online", true), false);
}

INSTANTIATE_TEST_SUITE_P(TermAndInterrupt, QuitOnSignal, ::testing::Values(SIGTERM, SIGINT));

TEST_F(Hardening, EveryFileAndFolderItKeepsIsPrivate) {
    auto& client = running_signed_in();
    const auto web_dir_cookies = [&] {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.data_dir()))
            if (entry.path().filename() == "cookies.sqlite") return true;
        return false;
    };
    ASSERT_TRUE(eventually(web_dir_cookies, 20s)) << "the web view keeps its cookies";
    ASSERT_EQ(::kill(client.pid(), SIGTERM), 0);
    ASSERT_EQ(client.wait_for(10s), 0);

    std::vector<std::filesystem::path> kept{home.data_dir(), home.log_file()};
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.data_dir())) kept.push_back(entry);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home.log_file().parent_path()))
        kept.push_back(entry);
    for (const auto& path : kept) {
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
        if (S_ISLNK(st.st_mode)) continue;
        if (S_ISSOCK(st.st_mode)) {
            // Connecting takes write access: none for anyone else.
            EXPECT_EQ(st.st_mode & 022, 0u) << path;
            continue;
        }
        const mode_t expected = S_ISDIR(st.st_mode) ? 0700 : 0600;
        EXPECT_EQ(st.st_mode & 07777, expected) << path;
    }
}

}  // namespace
