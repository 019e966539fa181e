#include "desktop/executor.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include <chrono>
#include <memory>
#include <thread>

#include "launch/app_launch.hpp"
#include "shell/permissions.hpp"

namespace velto::desktop {

namespace {

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

// Runs an input step after the permission check; the step's own error passes through.
template <class Step>
Sentence<ExecResult> with_input_permission(Step step, std::string_view done) {
    if (auto allowed = permissions::platform::ensure_input_permission(); !allowed)
        return std::unexpected(allowed.error());
    if (auto result = step(); !result) return std::unexpected(result.error());
    return ExecResult{std::string(done)};
}

struct Executor {
    Sentence<ExecResult> operator()(const CheckConnection&) const { return ExecResult{std::string("连接正常")}; }

    Sentence<ExecResult> operator()(const OpenUrl& a) const {
        if (auto opened = open_url(a.url); !opened) return std::unexpected(opened.error());
        return ExecResult{std::string("已打开网页")};
    }

    Sentence<ExecResult> operator()(const Screenshot& a) const {
        if (auto allowed = permissions::platform::ensure_screen_capture_permission(); !allowed)
            return std::unexpected(allowed.error());
        auto shot = native::capture_screen(a.screen);
        if (!shot) return std::unexpected(shot.error());
        return ExecResult{std::move(*shot)};
    }

    Sentence<ExecResult> operator()(const MouseMove& a) const {
        return with_input_permission([&] { return native::mouse_move(a.x, a.y); }, "已移动鼠标");
    }

    Sentence<ExecResult> operator()(const MouseClick& a) const {
        return with_input_permission([&] { return native::mouse_click(a.x, a.y, a.button, a.clicks); }, "已点击");
    }

    Sentence<ExecResult> operator()(const TypeText& a) const {
        return with_input_permission([&] { return native::type_text(a.text); }, "已输入文字");
    }

    Sentence<ExecResult> operator()(const KeyStroke& a) const {
        return with_input_permission([&] { return native::key_press(a.key, a.modifiers); }, "已按键");
    }

    Sentence<ExecResult> operator()(const OpenApp& a) const {
        auto opened = app_launch::open_app(a.query);
        if (!opened) return std::unexpected(opened.error());
        return ExecResult{std::move(*opened)};
    }

    Sentence<ExecResult> operator()(const Wait& a) const {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::max<std::uint64_t>(a.duration_ms, 1)));
        return ExecResult{std::string("已等待")};
    }
};

}  // namespace

Sentence<void> open_url(std::string_view url) {
    GError* raw = nullptr;
    std::string address(url);
    gboolean started = g_app_info_launch_default_for_uri(address.c_str(), nullptr, &raw);
    std::unique_ptr<GError, ErrorFree> error(raw);
    if (!started)
        return refuse(fmt::format("无法打开网页：{}", error ? std::string(error->message) : std::string("未知原因")));
    return {};
}

Sentence<ExecResult> execute(const Action& action) {
    return std::visit(Executor{}, action);
}

}  // namespace velto::desktop
