#include "desktop/executor.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <span>
#include <thread>
#include <vector>

#include "desktop/keys.hpp"
#include "desktop/screen.hpp"
#include "launch/app_launch.hpp"

namespace velto::desktop {

namespace {

// Presses the modifiers in order, taps the key, releases the modifiers in reverse order. When a press
// fails, the end of the session releases what is already down.
Sentence<void> press_combination(Session& session, std::string_view key, std::span<const std::string> modifiers) {
    std::vector<keys::Keysym> held;
    for (const auto& name : modifiers) {
        auto modifier = keys::modifier_for(name);
        if (!modifier) return refuse("无法按下组合键", fmt::format("不认识的修饰键 {}", name));
        const keys::Keysym keysym = keys::keysym_of(*modifier);
        if (auto pressed = session.press_key(keysym); !pressed) return refuse("无法按下组合键", pressed.error());
        held.push_back(keysym);
    }

    Sentence<void> result;
    if (auto keysym = keys::for_key_name(key)) {
        if (auto tapped = session.tap_key(*keysym); !tapped) result = refuse("无法按键", tapped.error());
    } else {
        result = refuse(fmt::format("不支持该按键（{}）", key));
    }

    for (auto it = held.rbegin(); it != held.rend(); ++it) (void)session.release_key(*it);
    return result;
}

// Runs an input step after the access check; the step's own error passes through.
template <class Step>
Sentence<ExecResult> with_input_access(Session& session, Step step, std::string_view done) {
    if (auto allowed = session.check_input(); !allowed) return std::unexpected(allowed.error());
    if (auto result = step(); !result) return std::unexpected(result.error());
    return ExecResult{std::string(done)};
}

bool needs_session(const Action& action) {
    return std::holds_alternative<Screenshot>(action) || std::holds_alternative<MouseMove>(action) ||
           std::holds_alternative<MouseClick>(action) || std::holds_alternative<MouseScroll>(action) ||
           std::holds_alternative<TypeText>(action) || std::holds_alternative<KeyStroke>(action);
}

struct Executor {
    Session* session;  // set for every action that needs_session
    const Host& host;

    Sentence<ExecResult> operator()(const CheckConnection&) const { return ExecResult{std::string("连接正常")}; }

    Sentence<ExecResult> operator()(const OpenUrl& a) const {
        if (auto opened = host.backend.open_uri(a.url); !opened) return std::unexpected(opened.error());
        return ExecResult{std::string("已打开网页")};
    }

    Sentence<ExecResult> operator()(const Screenshot& a) const {
        if (auto allowed = session->check_capture(); !allowed) return std::unexpected(allowed.error());
        auto shot = capture_screen(*session, a.screen);
        if (!shot) return std::unexpected(shot.error());
        return ExecResult{std::move(*shot)};
    }

    // Puts the pointer on the point, then does `there` (buttons and the wheel act under the pointer).
    // A point off every monitor is refused before anything moves: the desktop would pin it to an edge
    // and act there.
    template <class There>
    Sentence<ExecResult> at_point(Point to, There there, std::string_view done) const {
        return with_input_access(
            *session,
            [&]() -> Sentence<void> {
                if (auto outside = off_every_monitor(to)) return refuse("无法移动鼠标", *outside);
                if (auto moved = session->move_pointer(to); !moved) return refuse("无法移动鼠标", moved.error());
                return there();
            },
            done);
    }

    // The reason a point cannot be used; nothing when it is on a monitor, or the monitors are unknown
    // (the desktop then judges the point itself).
    std::optional<std::string> off_every_monitor(Point to) const {
        auto monitors = session->monitors();
        if (!monitors || monitors->empty() || on_a_monitor(to, *monitors)) return std::nullopt;
        return fmt::format("坐标 ({}, {}) 不在任何显示器上", to.x, to.y);
    }

    Sentence<ExecResult> operator()(const MouseMove& a) const {
        return at_point(
            {a.x, a.y}, [] { return Sentence<void>{}; }, "已移动鼠标");
    }

    Sentence<ExecResult> operator()(const MouseClick& a) const {
        return at_point(
            {a.x, a.y},
            [&]() -> Sentence<void> {
                if (auto clicked = session->click(a.button, a.clicks); !clicked)
                    return refuse("无法点击", clicked.error());
                return {};
            },
            "已点击");
    }

    Sentence<ExecResult> operator()(const MouseScroll& a) const {
        return at_point(
            {a.x, a.y},
            [&]() -> Sentence<void> {
                if (auto scrolled = session->scroll(a.down, a.right); !scrolled)
                    return refuse("无法滚动", scrolled.error());
                return {};
            },
            "已滚动");
    }

    Sentence<ExecResult> operator()(const TypeText& a) const {
        // An interruption is the user's own sentence, not a failure of the desktop.
        bool interrupted = false;
        desktop::Interrupt interrupt;
        if (host.interrupt)
            interrupt = [&]() -> std::optional<std::string> {
                auto stop = host.interrupt();
                interrupted = stop.has_value();
                return stop;
            };
        return with_input_access(
            *session,
            [&]() -> Sentence<void> {
                auto typed = session->type_text(a.text, interrupt);
                if (!typed && interrupted) return std::unexpected(typed.error());
                if (!typed) return refuse("无法输入文字", typed.error());
                return {};
            },
            "已输入文字");
    }

    Sentence<ExecResult> operator()(const KeyStroke& a) const {
        return with_input_access(
            *session, [&] { return press_combination(*session, a.key, a.modifiers); }, "已按键");
    }

    Sentence<ExecResult> operator()(const OpenApp& a) const {
        auto opened = app_launch::open_app_with(host.launcher, a.query);
        if (!opened) return std::unexpected(opened.error());
        return ExecResult{std::move(*opened)};
    }

    Sentence<ExecResult> operator()(const Wait& a) const {
        const std::chrono::milliseconds pause(std::max<std::uint64_t>(a.duration_ms, 1));
        if (auto stop = pass_time(pause, host.interrupt, host.sleep)) return refuse(std::move(*stop));
        return ExecResult{std::string("已等待")};
    }
};

// An action that would act on this machine does not start once the interrupt has fired.
std::optional<std::string> stopped_before(const Action& action, const Host& host) {
    if (!host.interrupt || std::holds_alternative<CheckConnection>(action)) return std::nullopt;
    return host.interrupt();
}

}  // namespace

std::optional<std::string> pass_time(std::chrono::milliseconds total, const Interrupt& interrupt,
                                     const std::function<void(std::chrono::milliseconds)>& sleep) {
    auto pass = [&](std::chrono::milliseconds slice) {
        if (sleep)
            sleep(slice);
        else
            std::this_thread::sleep_for(slice);
    };
    if (!interrupt) {
        pass(total);
        return std::nullopt;
    }
    for (auto left = total; left > std::chrono::milliseconds::zero();) {
        if (auto stop = interrupt()) return stop;
        const auto slice = std::min(left, interrupt_poll);
        pass(slice);
        left -= slice;
    }
    return std::nullopt;
}

Sentence<ExecResult> execute(const Action& action, const Host& host) {
    if (auto stop = stopped_before(action, host)) return refuse(std::move(*stop));
    // Actions that touch no desktop open no connection.
    std::unique_ptr<Session> session = needs_session(action) ? host.backend.open_session() : nullptr;
    return std::visit(Executor{session.get(), host}, action);
}

Sentence<ExecResult> execute_in(Session& session, const Action& action, const Host& host) {
    if (auto stop = stopped_before(action, host)) return refuse(std::move(*stop));
    return std::visit(Executor{&session, host}, action);
}

}  // namespace velto::desktop
