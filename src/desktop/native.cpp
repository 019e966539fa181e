#include "desktop/native.hpp"

#include <fmt/format.h>

#include <chrono>
#include <thread>

#include "base/text.hpp"

namespace velto::desktop::native {

namespace x11 = platform::x11;

namespace {

constexpr auto pause_between_clicks = std::chrono::milliseconds(60);

std::unexpected<std::string> prefixed(std::string_view prefix, const std::string& reason) {
    return refuse(fmt::format("{}：{}", prefix, reason));
}

x11::Button x11_button(MouseButton button) {
    switch (button) {
        case MouseButton::Right:
            return x11::Button::Right;
        case MouseButton::Middle:
            return x11::Button::Middle;
        case MouseButton::Left:
            break;
    }
    return x11::Button::Left;
}

}  // namespace

Sentence<InputConnection> open_input() {
    auto connection = InputConnection::open();
    if (!connection) return prefixed("无法初始化输入", connection.error());
    return connection;
}

Sentence<void> mouse_move(std::int32_t x, std::int32_t y) {
    auto input = open_input();
    if (!input) return std::unexpected(input.error());
    if (auto moved = input->move_pointer(x, y); !moved) return prefixed("无法移动鼠标", moved.error());
    return {};
}

Sentence<void> mouse_click(std::int32_t x, std::int32_t y, MouseButton button, std::uint32_t clicks) {
    auto input = open_input();
    if (!input) return std::unexpected(input.error());
    if (auto moved = input->move_pointer(x, y); !moved) return prefixed("无法移动鼠标", moved.error());
    std::uint32_t count = std::max<std::uint32_t>(clicks, 1);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (i > 0) std::this_thread::sleep_for(pause_between_clicks);
        if (auto clicked = input->click(x11_button(button)); !clicked) return prefixed("无法点击", clicked.error());
    }
    return {};
}

Sentence<void> key_press(std::string_view key, std::span<const std::string> modifiers) {
    auto input = open_input();
    if (!input) return std::unexpected(input.error());

    std::vector<x11::Keysym> held;
    for (const auto& name : modifiers) {
        auto keysym = x11::keys::for_modifier(name);
        if (!keysym) return prefixed("无法按下组合键", fmt::format("不认识的修饰键 {}", name));
        // On failure the connection's end releases what is already down.
        if (auto pressed = input->press_key(*keysym); !pressed) return prefixed("无法按下组合键", pressed.error());
        held.push_back(*keysym);
    }

    Sentence<void> result;
    if (auto keysym = x11::keys::for_key_name(key)) {
        if (auto tapped = input->tap(*keysym); !tapped) result = prefixed("无法按键", tapped.error());
    } else {
        result = refuse(fmt::format("不支持该按键（{}）", key));
    }

    for (auto it = held.rbegin(); it != held.rend(); ++it) (void)input->release_key(*it);
    return result;
}

Sentence<void> type_text(std::string_view text) {
    auto input = open_input();
    if (!input) return std::unexpected(input.error());
    if (auto typed = input->type_text(text::decode(text)); !typed) return prefixed("无法输入文字", typed.error());
    return {};
}

Sentence<std::size_t> choose_display(std::span<const x11::Monitor> displays, std::optional<std::uint32_t> screen) {
    if (displays.empty()) return refuse("找不到可用的屏幕");
    if (screen) {
        if (*screen >= displays.size()) return refuse("找不到指定的屏幕");
        return static_cast<std::size_t>(*screen);
    }
    for (std::size_t i = 0; i < displays.size(); ++i)
        if (displays[i].primary) return i;
    return std::size_t{0};
}

Sentence<ScreenCapture> capture_display(std::optional<std::uint32_t> screen) {
    auto connection = x11::Connection::open();
    if (!connection) return prefixed("无法读取屏幕", connection.error());
    auto displays = x11::list_monitors(*connection);
    if (!displays) return prefixed("无法读取屏幕", displays.error());
    auto index = choose_display(*displays, screen);
    if (!index) return std::unexpected(index.error());
    const auto& display = (*displays)[*index];
    auto image = x11::capture_area(*connection, display);
    if (!image) return prefixed("无法截取屏幕", image.error());
    // The origin of what was read: a monitor reaching past the root window is clipped to it.
    return ScreenCapture{std::move(*image), std::max(display.x, 0), std::max(display.y, 0)};
}

Sentence<RgbaImage> capture_screen_rgba(std::optional<std::uint32_t> screen) {
    auto capture = capture_display(screen);
    if (!capture) return std::unexpected(capture.error());
    return std::move(capture->image);
}

std::string screenshot_file_name(std::optional<std::uint32_t> screen) {
    return screen ? fmt::format("screenshot-{}.png", *screen) : std::string("screenshot.png");
}

Sentence<ScreenshotPng> capture_screen(std::optional<std::uint32_t> screen) {
    auto image = capture_screen_rgba(screen);
    if (!image) return std::unexpected(image.error());
    auto png = encode_png(*image);
    if (!png) return prefixed("无法保存截图", png.error());
    if (png->empty()) return refuse("截图是空的");
    return ScreenshotPng{std::move(*png), screenshot_file_name(screen), screen};
}

}  // namespace velto::desktop::native
