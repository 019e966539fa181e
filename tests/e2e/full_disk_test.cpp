// The real client on small tmpfs folders that fill up: a pause that cannot be written is said at once,
// holds in the running process and reaches enabled.json as soon as there is room, so a restart stays
// paused; the operations record never holds a torn line; a start on a full data folder names the file
// it could not write and why.

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <fstream>
#include <thread>

#include "base/json.hpp"
#include "client_on_x11.hpp"
#include "hub_sim/hub_sim.hpp"
#include "sni_watcher.hpp"
#include "state/settings.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class FullDisk : public ClientOnX11 {
protected:
    FullDisk() : ClientOnX11(1600, 900) {}

    void SetUp() override {
        for (const auto& dir : {data(), state()}) {
            fs::create_directories(dir);
            ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=24m,mode=0700"), 0) << dir;
            mounted_.push_back(dir);
        }
        ClientOnX11::SetUp();
    }
    void TearDown() override {
        watcher.reset();
        ClientOnX11::TearDown();
        for (const auto& dir : mounted_) ::umount2(dir.c_str(), MNT_DETACH);
    }

    fs::path data() const { return home.root() / "data"; }
    fs::path state() const { return home.root() / "state"; }

    // Fills the folder's file system to the last block; the filler goes when asked.
    void fill(const fs::path& dir) {
        std::ofstream filler(dir / "filler", std::ios::binary | std::ios::app);
        const std::string chunk(4096, 'x');
        while (filler.write(chunk.data(), chunk.size()) && filler.flush()) {
        }
    }
    void make_room(const fs::path& dir) { fs::remove(dir / "filler"); }

    // What each window named "Velto" gives a task bar as its name: the main window's is its header's
    // state line ("Velto · 已登录 · 已启用").
    std::vector<std::string> header_states() {
        std::vector<std::string> states;
        for (const auto& id : lines_of(run_command("xdotool search --name '^Velto$' 2>/dev/null"))) {
            auto text = run_command("xprop -id " + id + " _NET_WM_ICON_NAME 2>/dev/null");
            auto open = text.find('"');
            auto close = text.rfind('"');
            if (open != std::string::npos && close > open) states.push_back(text.substr(open + 1, close - open - 1));
        }
        return states;
    }
    bool menu_has(const std::string& label) {
        auto labels = watcher->menu_labels();
        return labels && std::ranges::find(*labels, label) != labels->end();
    }

    std::unique_ptr<SniWatcher> watcher = std::make_unique<SniWatcher>();

private:
    std::vector<fs::path> mounted_;
};

}  // namespace

TEST_F(FullDisk, APauseThatCannotBeWrittenIsSaidHeldAndWrittenOnceThereIsRoom) {
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    auto& first = start_client();
    ASSERT_TRUE(eventually([&] { return !watcher->items().empty(); }, 20s));
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 1; }, 20s));

    fill(data());
    ASSERT_TRUE(watcher->click("暂停远程操控"));
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 2; }, 10s)) << "the alert, at once";
    EXPECT_NE(read_file(home.log_file()).find("无法保存启用开关"), std::string::npos);
    // While the alert waits for the person, the header and the tray already say what holds: paused.
    EXPECT_TRUE(eventually(
        [&] {
            auto states = header_states();
            return std::ranges::find(states, "Velto · 已登录 · 已禁用") != states.end();
        },
        5s))
        << ::testing::PrintToString(header_states());
    EXPECT_TRUE(eventually([&] { return menu_has("恢复远程操控"); }, 5s));
    EXPECT_TRUE(
        eventually([&] { return watcher->item_title() == "Velto · 已登录 · " + sim.base_url() + " · 已禁用"; }, 5s))
        << watcher->item_title().value_or("");
    EXPECT_FALSE(fs::exists(data() / "velto-hand" / "enabled.json") &&
                 !settings::enabled_from_text(read_file(data() / "velto-hand" / "enabled.json")));

    // The running process stays paused: the Hub hears so, and a queued operation waits.
    const auto queued = sim.queue_operation(hand->id, "mouse_move", {{"x", 300}, {"y", 300}});
    ASSERT_TRUE(eventually([&] { return !sim.hand(hand->id)->enabled; }, 15s));
    std::this_thread::sleep_for(11s);  // past a tick
    EXPECT_EQ(sim.operation(queued)->status, "pending");

    // Room again: the switch reaches the file at a later tick, and a restart stays paused.
    make_room(data());
    ASSERT_TRUE(eventually(
        [&] {
            return fs::exists(data() / "velto-hand" / "enabled.json") &&
                   !settings::enabled_from_text(read_file(data() / "velto-hand" / "enabled.json"));
        },
        25s));
    first.terminate();
    const auto beats = requests_to("POST", "/api/hands/heartbeat").size();
    auto& second = start_client();
    ASSERT_TRUE(wait_request("POST", "/api/hands/heartbeat", beats + 1, 30s));
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(sim.operation(queued)->status, "pending") << "not carried out at start-up";
    EXPECT_TRUE(second.running());
}

TEST_F(FullDisk, TheOperationsRecordNeverHoldsATornLine) {
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    const auto record = state() / "velto-hand" / "operations.jsonl";
    // A record already under way, then a disk that fills up while operations keep coming.
    start_client();
    const auto early = sim.queue_operation(hand->id, "mouse_move", {{"x", 10}, {"y", 10}});
    ASSERT_TRUE(eventually([&] { return sim.operation(early)->status == "done"; }, 30s));
    ASSERT_TRUE(eventually([&] { return fs::exists(record); }, 5s));
    fill(state());
    std::vector<std::string> during;
    for (int i = 0; i < 5; ++i)
        during.push_back(sim.queue_operation(hand->id, "mouse_move", {{"x", 20 + i}, {"y", 20}}));
    ASSERT_TRUE(eventually([&] { return sim.operation(during.back())->status == "done"; }, 40s));
    make_room(state());
    const auto late = sim.queue_operation(hand->id, "mouse_move", {{"x", 40}, {"y", 40}});
    ASSERT_TRUE(eventually([&] { return sim.operation(late)->status == "done"; }, 30s));
    ASSERT_TRUE(eventually([&] { return read_file(record).find(late) != std::string::npos; }, 5s));

    for (const auto& line : lines_of(read_file(record))) {
        auto parsed = json::parse_strict(line);
        EXPECT_TRUE(parsed) << "a torn line: " << line;
    }
    EXPECT_NE(read_file(record).find(early), std::string::npos);
}

TEST_F(FullDisk, AStartOnAFullDataFolderNamesTheFileAndTheCause) {
    ASSERT_TRUE(store_signed_in_hand(sim));
    fill(data());
    // An English desktop: the alert is shown in English, the log stays Chinese.
    auto& client = start_client({}, {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=en_US.UTF-8"});
    ASSERT_TRUE(eventually([&] { return visible_windows().size() == 1; }, 30s)) << "the alert";
    auto log = read_file(home.log_file());
    EXPECT_NE(log.find("无法写入托盘图标文件"), std::string::npos) << log;
    EXPECT_NE(log.find("磁盘空间已满"), std::string::npos) << log;
    EXPECT_NE(log.find("Velto：Velto 未能启动：无法加载托盘图标: 无法写入托盘图标文件 "), std::string::npos) << log;
    EXPECT_EQ(log.find("No space left on device"), std::string::npos) << log;
    EXPECT_EQ(log.find("could not start"), std::string::npos) << log;
    EXPECT_EQ(log.find("未登录："), std::string::npos) << log;
    run_command("xdotool key Return");
    EXPECT_EQ(client.wait_for(15s), 0);
    // The exit line names the real reason.
    log = read_file(home.log_file());
    EXPECT_NE(log.find("退出（退出码 0）：无法启动：无法加载托盘图标: 无法写入托盘图标文件 "), std::string::npos)
        << log;
    EXPECT_EQ(log.find("前台窗口无法打开"), std::string::npos) << log;
}
