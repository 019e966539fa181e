#include "client_on_mutter.hpp"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "base/json.hpp"
#include "hub_operations.hpp"

namespace velto::testing {

HeadlessMutter* ClientOnMutter::mutter_ = nullptr;
SniWatcher* ClientOnMutter::tray_ = nullptr;
GtkProbe* ClientOnMutter::probe_ = nullptr;
bool ClientOnMutter::probe_ready_ = false;
PortalDialogHand* ClientOnMutter::hand_ = nullptr;

void ClientOnMutter::start_desktop(const std::filesystem::path& source_dir, const std::string& probe_binary,
                                   bool portal) {
    mutter_ = new HeadlessMutter(source_dir, {"1280x800"}, portal);
    if (!mutter_->ready()) return;
    // A panel with a tray, as on a desktop with the tray extension: the client starts in the tray
    // and opens no window over the probe.
    tray_ = new SniWatcher();
    probe_ = new GtkProbe(probe_binary);
    probe_ready_ = probe_->wait_ready();
    if (portal) hand_ = new PortalDialogHand();
}

void ClientOnMutter::stop_desktop() {
    delete hand_;
    delete probe_;
    delete tray_;
    delete mutter_;
    hand_ = nullptr;
    probe_ = nullptr;
    tray_ = nullptr;
    mutter_ = nullptr;
}

void ClientOnMutter::SetUp() {
    ASSERT_TRUE(mutter_->ready()) << mutter_->log();
    ASSERT_TRUE(probe_ready_) << "the probe window did not get full screen and focused";
    if (hand_) {
        ASSERT_TRUE(hand_->ready()) << hand_->failure();
    }
    probe_->skip_all();
    ASSERT_TRUE(sim.start());
}

void ClientOnMutter::TearDown() {
    client.terminate();
    if (HasFailure()) std::printf("--- client output ---\n%s\n", read_file(home.root() / "client.out").c_str());
    sim.stop();
}

std::vector<std::string> ClientOnMutter::client_env() const {
    std::vector<std::string> env{"VELTO_HUB_URL=" + sim.base_url(), "NO_COLOR=1", "XDG_CURRENT_DESKTOP=" + desktop_,
                                 "XDG_SESSION_TYPE=wayland", "GDK_BACKEND=wayland"};
    env.insert(env.end(), extra_env_.begin(), extra_env_.end());
    return env;
}

void ClientOnMutter::start_client() {
    client = ChildProcess::spawn({client_binary()}, client_env(), home.root() / "client.out");
}

ClientOnMutter::FirstOperations ClientOnMutter::queue_first_operations(const std::string& hand_id,
                                                                       const std::string& untypeable,
                                                                       const std::string& line) {
    FirstOperations ops;
    ops.click = sim.queue_operation(hand_id, "mouse_click", json::Json{{"x", 333}, {"y", 555}});
    ops.untypeable = sim.queue_operation(hand_id, "type_text", json::Json{{"text", untypeable}});
    ops.typed = sim.queue_operation(hand_id, "type_text", json::Json{{"text", line}});
    ops.enter = sim.queue_operation(hand_id, "key_press", json::Json{{"key", "Return"}});
    ops.shot = sim.queue_operation(hand_id, "screenshot", json::Json{{"screen", 0}});
    return ops;
}

void ClientOnMutter::expect_all_done_but_the_untypeable(const FirstOperations& ops) {
    for (const auto& id : {ops.click, ops.untypeable, ops.typed, ops.enter, ops.shot})
        ASSERT_TRUE(operation_finished(sim, id)) << id;
    for (const auto& id : {ops.click, ops.typed, ops.enter, ops.shot})
        EXPECT_EQ(sim.operation(id)->status, "done") << id << ": " << last_message(sim, id);
    EXPECT_EQ(sim.operation(ops.untypeable)->status, "failed");
}

void ClientOnMutter::expect_the_probe_got_them(const FirstOperations& ops, const std::string& line) {
    EXPECT_EQ(probe_->next("press "), "press 1 333 555");
    EXPECT_EQ(probe_->next("release "), "release 1 333 555");
    // Exactly the Latin line: nothing of the refused text reached the entry.
    EXPECT_EQ(probe_->next("activate "), "activate " + line);

    auto image = uploaded_png(sim, ops.shot);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 1280u);
    ASSERT_EQ(image->height, 800u);
    EXPECT_EQ(pixels_off_probe(*image), 0u);
}

std::optional<std::string> ClientOnMutter::expect_tray_label(const std::string& label) {
    std::optional<std::string> title;
    EXPECT_TRUE(
        eventually([&] { return (title = tray_->item_title()) && title->ends_with(label); }, std::chrono::seconds(10)))
        << title.value_or("(no tray item)");
    return title;
}

std::string doctor_line(const std::string& report, const std::string& name) {
    std::istringstream in(report);
    for (std::string line; std::getline(in, line);)
        if (line.find("  " + name + "：") != std::string::npos) return line;
    return {};
}

std::size_t pixels_off_probe(const imaging::RgbaImage& image) {
    std::size_t wrong = 0;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            const auto want = probe_colour(int(x), int(y), int(image.width), int(image.height));
            const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
            if (std::abs(p[0] - want.r) > 3 || std::abs(p[1] - want.g) > 3 || std::abs(p[2] - want.b) > 3) ++wrong;
        }
    }
    return wrong;
}

}  // namespace velto::testing
