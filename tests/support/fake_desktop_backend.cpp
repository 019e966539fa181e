#include "fake_desktop_backend.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "base/text.hpp"

namespace velto::testing {

namespace {

std::string button_name(desktop::MouseButton button) {
    switch (button) {
        case desktop::MouseButton::Right:
            return "right";
        case desktop::MouseButton::Middle:
            return "middle";
        case desktop::MouseButton::Left:
            break;
    }
    return "left";
}

std::string key_text(desktop::keys::Keysym key) {
    return fmt::format("0x{:x}", key);
}

class FakeSession final : public desktop::Session {
public:
    explicit FakeSession(FakeDesktopBackend& backend) : backend_(backend) {
        ++backend_.sessions_opened;
        (void)backend_.record("open");
    }
    ~FakeSession() override {
        for (auto it = held_.rbegin(); it != held_.rend(); ++it)
            backend_.calls.push_back("release-held " + key_text(*it));
        backend_.calls.push_back("close");
        ++backend_.sessions_closed;
    }

    Sentence<void> check_input() override { return backend_.record("check_input"); }
    Sentence<void> check_capture() override { return backend_.record("check_capture"); }

    Sentence<std::vector<desktop::Monitor>> monitors() override {
        if (auto r = backend_.record("monitors"); !r) return std::unexpected(r.error());
        return backend_.monitor_list;
    }

    Sentence<desktop::ScreenCapture> capture(const desktop::Monitor& monitor) override {
        if (auto r = backend_.record("capture " + monitor.name); !r) return std::unexpected(r.error());
        desktop::ScreenCapture out{{monitor.width, monitor.height, {}}, monitor.x, monitor.y};
        out.image.rgba.resize(std::size_t(monitor.width) * monitor.height * 4);
        const std::uint32_t rgb = backend_.capture_rgb;
        for (std::size_t i = 0; i < out.image.rgba.size(); i += 4) {
            out.image.rgba[i] = std::uint8_t(rgb >> 16);
            out.image.rgba[i + 1] = std::uint8_t(rgb >> 8);
            out.image.rgba[i + 2] = std::uint8_t(rgb);
            out.image.rgba[i + 3] = 0xFF;
        }
        return out;
    }

    Sentence<void> move_pointer(desktop::Point to) override {
        if (auto r = backend_.record(fmt::format("move {} {}", to.x, to.y)); !r) return r;
        backend_.pointer = to;
        return {};
    }

    Sentence<desktop::Point> pointer_position() override {
        if (auto r = backend_.record("pointer"); !r) return std::unexpected(r.error());
        return backend_.pointer;
    }

    Sentence<void> click(desktop::MouseButton button, std::uint32_t count) override {
        return backend_.record(fmt::format("click {} {}", button_name(button), count));
    }

    Sentence<void> scroll(std::int32_t down, std::int32_t right) override {
        return backend_.record(fmt::format("scroll {} {}", down, right));
    }

    Sentence<void> press_key(desktop::keys::Keysym key) override {
        if (auto r = backend_.record("press " + key_text(key)); !r) return r;
        held_.push_back(key);
        return {};
    }

    Sentence<void> release_key(desktop::keys::Keysym key) override {
        if (auto r = backend_.record("release " + key_text(key)); !r) return r;
        if (auto it = std::find(held_.rbegin(), held_.rend(), key); it != held_.rend())
            held_.erase(std::next(it).base());
        return {};
    }

    Sentence<void> tap_key(desktop::keys::Keysym key) override { return backend_.record("tap " + key_text(key)); }

    bool sees_pointer() const override { return backend_.sees_pointer; }

    // Asks the interrupt once before each character, as a real desktop would between keys.
    Sentence<void> type_text(std::string_view text, const desktop::Interrupt& interrupt) override {
        std::string typed;
        for (char32_t c : text::decode(text)) {
            if (auto stop = interrupt ? interrupt() : std::nullopt) {
                if (!typed.empty()) (void)backend_.record("type " + typed);
                return std::unexpected(std::move(*stop));
            }
            typed += text::encode(std::u32string_view(&c, 1));
        }
        return backend_.record("type " + std::string(text));
    }

private:
    FakeDesktopBackend& backend_;
    std::vector<desktop::keys::Keysym> held_;
};

}  // namespace

std::unique_ptr<desktop::Session> FakeDesktopBackend::open_session() {
    return std::make_unique<FakeSession>(*this);
}

Sentence<void> FakeDesktopBackend::open_uri(std::string_view uri) {
    if (auto r = record("uri " + std::string(uri)); !r) return refuse("无法打开网页：" + r.error());
    return {};
}

std::vector<std::string> FakeDesktopBackend::actions() const {
    std::vector<std::string> out;
    for (const auto& call : calls)
        if (call != "open" && call != "close") out.push_back(call);
    return out;
}

Sentence<void> FakeDesktopBackend::record(std::string call) {
    calls.push_back(call);
    if (fail_when)
        if (auto reason = fail_when(call)) return refuse(*reason);
    return {};
}

}  // namespace velto::testing
