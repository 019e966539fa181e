// kill -9 of the real client at random moments across single-step operations, long typing and
// computer-use tasks under Xvfb, each kill followed by a new start, against a simulated Hub that lists
// every open operation, only the pending ones, or finished ones too. Afterwards no operation is left
// running at the Hub, none was carried out twice, every one was reported to its end with one outcome, the
// keymap is the one from before, and every click reported done (the first one after each start
// included) pressed the button at its point, as an X client of the test's own sees it. Only a Hub that
// lists finished operations can show that a final report whose answer a kill cut off arrived: with the
// others that same report may go a second time, and the count is printed.
// VELTO_KILL_MATRIX_ROUNDS sets the number of kills for each listing (a few in the suite; the figures
// in the notes come from runs of 200), VELTO_KILL_MATRIX_SEED the random moments.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "client_on_x11.hpp"
#include "hub_sim/hub_sim.hpp"
#include "stored_sign_in.hpp"
#include "test_env.hpp"
#include "x11_keymap.hpp"
// Xlib last: its macros would rewrite names in the headers above.
#include "../desktop/input_x11_observer.hpp"

using namespace velto;
using namespace velto::testing;
using namespace std::chrono_literals;
using hub_sim::Json;

namespace {

std::size_t from_env(const char* name, std::size_t fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::stoull(text) : fallback;
}

bool is_final(const std::string& status) {
    return status == "done" || status == "failed";
}

// Typed text without white space or line breaks (nothing a focused page could act on), half of it
// characters outside the US layout, each one new, so keycodes are borrowed and reused all along.
std::string long_text() {
    std::u32string text;
    for (char32_t i = 0; i < 240; ++i) {
        text.push_back(U'a' + static_cast<char32_t>(i % 26));
        text.push_back(U'\u4E00' + i);
    }
    std::string utf8;
    for (char32_t c : text) {
        if (c < 0x80) {
            utf8.push_back(static_cast<char>(c));
        } else {
            utf8.push_back(static_cast<char>(0xE0 | (c >> 12)));
            utf8.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return utf8;
}

const std::vector<std::string> kinds{"mouse_move", "type_text", "mouse_click", "computer_use"};

// Where the clicks and moves land: right of and below where the client's window opens.
constexpr int area_x = 2000, area_y = 1000, area_width = 600, area_height = 200;

// Clicks and moves land on a window of the test's own, on the bare desktop, which records the presses.
class KillMatrix : public ClientOnX11, public ::testing::WithParamInterface<hub_sim::Listing> {
protected:
    KillMatrix() : ClientOnX11(2600, 1200) {}

    void SetUp() override {
        ClientOnX11::SetUp();
        sim.set_listing(GetParam());
        observer.emplace();
        observer->window(area_x, area_y, area_width, area_height, 0x303030, ButtonPressMask);
    }
    void TearDown() override {
        observer.reset();
        ClientOnX11::TearDown();
    }

    // Every press the observer has seen so far, as "x y".
    void take_presses() {
        for (const auto& event : observer->events(std::chrono::milliseconds(50)))
            if (event.type == ButtonPress)
                presses.push_back(std::to_string(event.xbutton.x_root) + " " + std::to_string(event.xbutton.y_root));
    }
    bool pressed_at(const Json& payload) const {
        const std::string point =
            std::to_string(payload["x"].get<int>()) + " " + std::to_string(payload["y"].get<int>());
        return std::find(presses.begin(), presses.end(), point) != presses.end();
    }

    std::optional<X11Observer> observer;
    std::vector<std::string> presses;

    Json point(std::mt19937& random) {
        return {{"x", std::uniform_int_distribution(area_x + 10, area_x + area_width - 20)(random)},
                {"y", std::uniform_int_distribution(area_y + 10, area_y + area_height - 20)(random)}};
    }

    // One batch of every kind the matrix covers.
    void queue_batch(const std::string& hand_id, std::mt19937& random) {
        sim.queue_operation(hand_id, "mouse_move", point(random));
        sim.queue_operation(hand_id, "type_text", {{"text", long_text()}});
        Json click = point(random);
        click["button"] = "left";
        sim.queue_operation(hand_id, "mouse_click", click);
        const auto task = sim.queue_operation(hand_id, "computer_use", {{"goal", "在桌面上移动并输入"}});
        auto step = [](Json action) {
            return Json{{"ok", true}, {"status", "continue"}, {"action", std::move(action)}};
        };
        // The model sees a scaled screen: these points map into the same area.
        sim.script_answers(task, {step({{"kind", "mouse_move"}, {"x", 1100}, {"y", 550}}),
                                  step({{"kind", "type_text"}, {"text", long_text().substr(0, 120)}}),
                                  step({{"kind", "mouse_click"}, {"x", 1150}, {"y", 560}}),
                                  {{"ok", true}, {"status", "done"}, {"message", "完成"}}});
    }

    // What was running at the Hub at the moment of a kill: its kind, or "between operations".
    std::string running_now() {
        for (const auto& op : sim.operations())
            if (op.status == "running") return op.kind;
        return "between operations";
    }

    bool pending(const std::string& kind) {
        for (const auto& op : sim.operations())
            if (op.kind == kind && op.status == "pending") return true;
        return false;
    }
};

}  // namespace

TEST_P(KillMatrix, EveryOperationEndsReportedOnceEveryClickPressesAndTheKeymapIsAsBefore) {
    auto hand = store_signed_in_hand(sim);
    ASSERT_TRUE(hand);
    const auto keymap_before = core_keymap_now();
    ASSERT_FALSE(keymap_before.empty());

    const std::size_t rounds = from_env("VELTO_KILL_MATRIX_ROUNDS", 4);
    const auto seed = static_cast<std::uint32_t>(from_env("VELTO_KILL_MATRIX_SEED", std::random_device{}()));
    SCOPED_TRACE("VELTO_KILL_MATRIX_SEED=" + std::to_string(seed));
    std::mt19937 random(seed);
    // Most kills come at a random moment inside an operation of a kind drawn at random (the first worker
    // cycle, which takes the computer-use tasks, comes ten seconds after a start); the others anywhere.
    std::uniform_int_distribution<int> anywhere_ms(300, 14'000);
    std::uniform_int_distribution<int> inside_ms(0, 400);
    std::uniform_int_distribution<std::size_t> kind_of(0, kinds.size() - 1);
    std::bernoulli_distribution aimed(0.8);

    // When each start first spoke to the Hub, on the Hub's clock: the clicks are told apart by start.
    std::vector<std::size_t> first_request_of_start;
    auto start = [&]() -> ChildProcess& {
        first_request_of_start.push_back(sim.requests().size());
        return start_client();
    };

    std::map<std::string, std::size_t> kills_during;
    for (std::size_t round = 0; round < rounds; ++round) {
        queue_batch(hand->id, random);
        auto& client = start();
        const std::string kind = kinds[kind_of(random)];
        if (aimed(random) && pending(kind)) {
            eventually(
                [&] {
                    for (const auto& op : sim.operations())
                        if (op.kind == kind && op.status == "running") return true;
                    return false;
                },
                25s, 2ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(inside_ms(random)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(anywhere_ms(random)));
        }
        ++kills_during[client.running() ? running_now() : "client already ended"];
        ::kill(client.pid(), SIGKILL);
        ASSERT_FALSE(client.wait_for(10s).has_value()) << "killed by the signal";
        take_presses();
    }

    // The start after the last kill settles what is left and carries out the rest. It is not asked to
    // quit before it has spoken to the Hub: keycodes a killed client still had lent are taken back
    // before that, by the next start, and the last start here may find nothing else to do.
    const std::size_t requests_before = sim.requests().size();
    start();
    const bool settled = eventually(
        [&] {
            if (sim.requests().size() == requests_before) return false;
            for (const auto& op : sim.operations())
                if (!is_final(op.status)) return false;
            return true;
        },
        std::chrono::seconds(90 + 20 * rounds), 200ms);
    client().terminate();
    take_presses();

    std::size_t reported_interrupted = 0, reported_not_started = 0, carried_out = 0, left_open = 0, reported_twice = 0;
    for (const auto& op : sim.operations()) {
        SCOPED_TRACE(op.id + " " + op.kind);
        std::size_t running = 0, finals = 0;
        std::set<std::string> final_reports;
        for (const auto& entry : op.history) {
            running += entry.status == "running";
            finals += is_final(entry.status);
            if (is_final(entry.status)) final_reports.insert(entry.status + " " + entry.message.value_or(""));
        }
        EXPECT_TRUE(is_final(op.status)) << "left " << op.status;
        EXPECT_LE(running, 1u) << "carried out twice";
        EXPECT_EQ(final_reports.size(), 1u) << "different final reports";
        // A kill after the Hub took a final report and before its answer reached the client leaves the
        // report unconfirmed on record: only a Hub that lists finished operations shows it arrived.
        // Elsewhere the same report goes again rather than leave an operation running for ever.
        if (GetParam() == hub_sim::Listing::All) {
            EXPECT_EQ(finals, 1u) << "final reports";
        }
        left_open += !is_final(op.status);
        reported_twice += finals > 1;
        if (!op.history.empty() && op.history.back().message) {
            reported_interrupted += *op.history.back().message == "客户端在执行该操作时意外退出，操作未完成";
            reported_not_started += *op.history.back().message == "未能确认操作已开始，未执行";
        }
        carried_out += running;
    }
    EXPECT_TRUE(settled);
    EXPECT_EQ(core_keymap_now(), keymap_before);

    // Every click reported done pressed at its point; the first one after each start is counted apart,
    // as the one a button or key left held by the killed instance would swallow.
    const auto requests = sim.requests();
    auto start_time = [&](std::size_t i) -> std::int64_t {
        return first_request_of_start[i] < requests.size() ? requests[first_request_of_start[i]].at_ms : INT64_MAX;
    };
    std::size_t clicks_done = 0, clicks_missed = 0, first_clicks = 0, first_clicks_missed = 0;
    std::vector<bool> start_had_click(first_request_of_start.size(), false);
    for (const auto& op : sim.operations()) {
        if (op.kind != "mouse_click" || op.history.empty() || op.history.back().status != "done") continue;
        const bool pressed = pressed_at(op.payload);
        ++clicks_done;
        clicks_missed += !pressed;
        EXPECT_TRUE(pressed) << op.id << " reported done without a press at " << op.payload.dump();
        const std::int64_t taken_at = op.history.front().at_ms;
        for (std::size_t i = first_request_of_start.size(); i-- > 0;) {
            if (start_time(i) > taken_at) continue;
            if (!start_had_click[i]) {
                start_had_click[i] = true;
                ++first_clicks;
                first_clicks_missed += !pressed;
            }
            break;
        }
    }

    std::printf(
        "kill matrix (%s listing): %zu kills (seed %u), %zu operations, %zu carried out, %zu reported as cut "
        "short, %zu as never started, %zu left open, %zu given the same final report twice\n",
        std::string(hub_sim::name_of(GetParam())).c_str(), rounds, seed, sim.operations().size(), carried_out,
        reported_interrupted, reported_not_started, left_open, reported_twice);
    std::printf(
        "  clicks reported done: %zu, without a press at their point: %zu; first click after a start: %zu, "
        "without a press: %zu\n",
        clicks_done, clicks_missed, first_clicks, first_clicks_missed);
    for (const auto& [what, count] : kills_during) std::printf("  killed during %s: %zu\n", what.c_str(), count);
}

INSTANTIATE_TEST_SUITE_P(Listings, KillMatrix,
                         ::testing::Values(hub_sim::Listing::Open, hub_sim::Listing::Pending, hub_sim::Listing::All),
                         [](const auto& info) { return std::string(hub_sim::name_of(info.param)); });
