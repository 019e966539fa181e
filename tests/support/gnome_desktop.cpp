#include "gnome_desktop.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/linux/gnome/display_state.hpp"

namespace velto::testing {

HeadlessMutter::HeadlessMutter(const std::filesystem::path& source_dir, std::vector<std::string> sizes, bool portal) {
    std::vector<std::string> argv{(source_dir / "tests/support/headless_mutter.sh").string()};
    if (portal) argv.push_back("--portal");
    argv.push_back(dir_.path().string());
    argv.insert(argv.end(), sizes.begin(), sizes.end());
    script_ = ChildProcess::spawn(argv, {}, dir_.path() / "script.out");
    const auto env_file = dir_.path() / "env";
    if (!eventually([&] { return std::filesystem::exists(env_file) || !script_.running(); }, std::chrono::seconds(30)))
        return;
    if (!std::filesystem::exists(env_file)) return;
    std::istringstream lines(read_file(env_file));
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        env_.push_back(std::make_unique<ScopedEnv>(line.substr(0, eq), line.substr(eq + 1)));
    }
    env_.push_back(std::make_unique<ScopedEnv>("DISPLAY", std::nullopt));
    env_.push_back(std::make_unique<ScopedEnv>("NO_AT_BRIDGE", "1"));
    ready_ = true;
}

HeadlessMutter::~HeadlessMutter() {
    env_.clear();
    script_.terminate();
}

std::string HeadlessMutter::log() const {
    std::string out;
    for (const char* name : {"script.out", "log"})
        if (std::filesystem::exists(dir_.path() / name)) out += read_file(dir_.path() / name);
    return out;
}

namespace {

// The accent colour of the portal's dialogs (Adwaita blue): the Share button and a switched-on
// switch. A window without the keyboard focus draws it lighter.
bool near(const std::uint8_t* p, int r, int g, int b) {
    return std::abs(p[0] - r) <= 6 && std::abs(p[1] - g) <= 6 && std::abs(p[2] - b) <= 6;
}
bool accent(const std::uint8_t* p, bool focused) {
    return focused ? near(p, 0x35, 0x84, 0xe4) : near(p, 0x49, 0x90, 0xe7);
}

}  // namespace

PortalDialogHand::PortalDialogHand() {
    auto monitors = platform::gnome::current_monitors();
    if (!monitors || monitors->empty()) {
        failure_ = monitors ? "no monitor" : monitors.error();
        return;
    }
    connector_ = monitors->front().connector;
    auto opened = platform::gnome::MutterSession::open(*monitors);
    if (!opened) {
        failure_ = opened.error();
        return;
    }
    session_ = std::move(*opened);
    auto node = session_->node_of(connector_);
    auto reader = platform::gnome::FrameReader::connect();
    if (!node || !reader) {
        failure_ = !node ? node.error() : reader.error();
        return;
    }
    node_ = *node;
    reader_.emplace(std::move(*reader));
}

PortalDialogHand::~PortalDialogHand() = default;

std::optional<imaging::RgbaImage> PortalDialogHand::screenshot() {
    if (!ready()) return std::nullopt;
    auto frame = reader_->read_frame(node_, std::chrono::seconds(3));
    if (!frame) return std::nullopt;
    return std::move(*frame);
}

std::vector<PortalDialogHand::Box> PortalDialogHand::accent_areas(bool focused) {
    auto image = screenshot();
    if (!image) return {};
    // Rows with accent pixels, grouped where rows follow each other.
    std::map<int, std::pair<int, int>> rows;  // y -> first and last x
    for (std::uint32_t y = 0; y < image->height; ++y)
        for (std::uint32_t x = 0; x < image->width; ++x)
            if (accent(&image->rgba[(static_cast<std::size_t>(y) * image->width + x) * 4], focused)) {
                auto [it, fresh] = rows.try_emplace(int(y), int(x), int(x));
                if (!fresh) it->second.second = int(x);
            }
    std::vector<Box> boxes;
    for (const auto& [y, span] : rows) {
        if (!boxes.empty() && y <= boxes.back().bottom + 2) {
            auto& box = boxes.back();
            box.bottom = y;
            box.left = std::min(box.left, span.first);
            box.right = std::max(box.right, span.second);
        } else {
            boxes.push_back({span.first, y, span.second, y});
        }
    }
    // Stray anti-aliased pixels are not areas.
    std::erase_if(boxes, [](const Box& b) { return b.bottom - b.top < 8 || b.right - b.left < 8; });
    return boxes;
}

bool PortalDialogHand::dialog_shown() {
    return !accent_areas(true).empty() || !accent_areas(false).empty();
}

bool PortalDialogHand::wait_for_dialog(std::chrono::milliseconds limit) {
    return ready() && eventually([&] { return dialog_shown(); }, limit, std::chrono::milliseconds(200));
}

bool PortalDialogHand::wait_until_gone(std::chrono::milliseconds limit) {
    return eventually([&] { return !dialog_shown(); }, limit, std::chrono::milliseconds(200));
}

void PortalDialogHand::tap(desktop::keys::Keysym key) {
    (void)session_->key(key, true);
    (void)session_->key(key, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
}

void PortalDialogHand::click_at(double x, double y) {
    (void)session_->move_in(connector_, x, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    (void)session_->button(platform::gnome::EvdevButton::Left, true);
    (void)session_->button(platform::gnome::EvdevButton::Left, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

bool PortalDialogHand::focus_dialog() {
    // The dialog does not get the keyboard when someone was typing elsewhere just before it opened:
    // a click on its header, left of the Share button and right of the title, gives it. While it
    // fades in, neither colour may show yet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!accent_areas(true).empty()) return true;
        auto areas = accent_areas(false);
        if (!areas.empty()) {
            const auto& share = areas.front();
            click_at(share.left - 40.5, (share.top + share.bottom) / 2.0 + 0.5);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

bool PortalDialogHand::accept(std::chrono::milliseconds limit) {
    if (!wait_for_dialog(limit) || !focus_dialog()) return false;
    // The dialog's first focus is the monitor list: the next focus is the remote-interaction switch.
    std::vector<Box> areas;
    for (int attempt = 0; attempt < 3; ++attempt) {
        tap(0xff09);  // Tab
        tap(0x20);    // space
        if (eventually([&] { return (areas = accent_areas(true)).size() >= 2; }, std::chrono::seconds(2),
                       std::chrono::milliseconds(100)))
            break;
    }
    if (areas.size() < 2) return false;
    const auto& share = areas.front();
    click_at((share.left + share.right) / 2.0 + 0.5, (share.top + share.bottom) / 2.0 + 0.5);
    return wait_until_gone(std::chrono::seconds(5));
}

bool PortalDialogHand::decline(std::chrono::milliseconds limit) {
    if (!wait_for_dialog(limit) || !focus_dialog()) return false;
    tap(0xff1b);  // Escape
    return wait_until_gone(std::chrono::seconds(5));
}

}  // namespace velto::testing
