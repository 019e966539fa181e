#include "platform/linux/wayland/backend.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include "platform/linux/gio/default_uri_handler.hpp"
#include "platform/linux/input_session.hpp"
#include "platform/linux/wayland/capture.hpp"
#include "platform/linux/wayland/connection.hpp"
#include "platform/linux/wayland/input.hpp"
#include "platform/linux/wayland/layout.hpp"
#include "platform/linux/wayland/scale.hpp"

namespace velto::platform::wayland {

namespace {

class Session final : public InputSession<Connection, Input> {
public:
    Session() : InputSession(Connection::open()) {}
    // The input and the copier go first: releasing what they hold needs the connection.
    ~Session() override {
        input_.reset();
        copier_.reset();
    }

    Sentence<void> check_input() override {
        auto input = this->input();
        if (!input) return refuse(fmt::format("无法操控键盘鼠标：{}", input.error()));
        return {};
    }

    Sentence<void> check_capture() override {
        if (!connection_) return refuse(fmt::format("无法读取屏幕画面：{}", connection_.error()));
        if (connection_->screencopy_manager() == nullptr)
            return refuse(fmt::format("无法读取屏幕画面：Wayland 合成器不支持屏幕拷贝（{}）", screencopy_global));
        return {};
    }

    Sentence<std::vector<desktop::Monitor>> monitors() override {
        if (!connection_) return std::unexpected(connection_.error());
        auto outputs = connection_->outputs();
        return monitors_of(outputs);
    }

    Sentence<desktop::ScreenCapture> capture(const desktop::Monitor& monitor) override {
        if (!connection_) return std::unexpected(connection_.error());
        if (!copier_) copier_.emplace(*connection_);
        auto image = copier_->capture(monitor.name);
        if (!image) return std::unexpected(image.error());
        // A scaled output has more pixels than pointer positions: the image is brought to the monitor's
        // size, so that a point of the image is the point the pointer goes to.
        if (image->width != monitor.width || image->height != monitor.height)
            image = scale_to(*image, monitor.width, monitor.height);
        return desktop::ScreenCapture{std::move(*image), monitor.x, monitor.y};
    }

    Sentence<void> move_pointer(desktop::Point to) override {
        auto input = this->input();
        if (!input) return std::unexpected(input.error());
        auto layout = monitors();
        if (!layout) return std::unexpected(layout.error());
        return (*input)->move_pointer(to, *layout);
    }

    // A Wayland client never learns where the pointer is outside its own windows.
    Sentence<desktop::Point> pointer_position() override { return refuse("Wayland 桌面不让应用读取指针的位置"); }
    bool sees_pointer() const override { return false; }

private:
    std::optional<ScreenCopier> copier_;
};

class UnavailableSession final : public desktop::Session {
public:
    explicit UnavailableSession(std::string sentence) : sentence_(std::move(sentence)) {}

    Sentence<void> check_input() override { return refuse(sentence_); }
    Sentence<void> check_capture() override { return refuse(sentence_); }
    Sentence<std::vector<desktop::Monitor>> monitors() override { return refuse(sentence_); }
    Sentence<desktop::ScreenCapture> capture(const desktop::Monitor&) override { return refuse(sentence_); }
    Sentence<void> move_pointer(desktop::Point) override { return refuse(sentence_); }
    Sentence<desktop::Point> pointer_position() override { return refuse(sentence_); }
    bool sees_pointer() const override { return false; }
    Sentence<void> click(desktop::MouseButton, std::uint32_t) override { return refuse(sentence_); }
    Sentence<void> scroll(std::int32_t, std::int32_t) override { return refuse(sentence_); }
    Sentence<void> press_key(desktop::keys::Keysym) override { return refuse(sentence_); }
    Sentence<void> release_key(desktop::keys::Keysym) override { return refuse(sentence_); }
    Sentence<void> tap_key(desktop::keys::Keysym) override { return refuse(sentence_); }
    Sentence<void> type_text(std::string_view, const desktop::Interrupt&) override { return refuse(sentence_); }

private:
    std::string sentence_;
};

}  // namespace

std::unique_ptr<desktop::Session> Backend::open_session() {
    return std::make_unique<Session>();
}

Sentence<void> Backend::open_uri(std::string_view uri) {
    return gio::open_with_default_handler(uri);
}

std::unique_ptr<desktop::Session> UnavailableBackend::open_session() {
    return std::make_unique<UnavailableSession>(sentence_);
}

Sentence<void> UnavailableBackend::open_uri(std::string_view uri) {
    return gio::open_with_default_handler(uri);
}

}  // namespace velto::platform::wayland
