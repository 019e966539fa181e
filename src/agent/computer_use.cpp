#include "agent/computer_use.hpp"

#include <atomic>
#include <cstdlib>
#include <memory>

#include "agent/final_report.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "desktop/executor.hpp"

namespace velto::computer_use {

namespace {

constexpr std::string_view timeout_message = "本机操作超时，未能在限定时间内完成。";
constexpr std::string_view step_limit_message = "本机操作步数已达上限，未能完成。";
constexpr std::string_view request_failed_message = "向网站请求下一步失败";

spdlog::logger& logger() {
    return log::get(log::target::computer_use);
}

LoopEnd failed(std::string message) {
    return LoopEnd{LoopEnd::Kind::Failed, std::nullopt, std::move(message)};
}

std::string success_message(const desktop::ExecResult& result) {
    if (const auto* message = std::get_if<std::string>(&result)) return *message;
    return "已截取屏幕";
}

// The PNG of the screen the model judged done; made only now, since only this one is uploaded.
Sentence<desktop::ScreenshotPng> done_screenshot(const imaging::RgbaImage& image) {
    return desktop::screenshot_png(image, std::nullopt);
}

// Where an action leaves the pointer, for the actions that move it.
std::optional<desktop::Point> pointer_target(const desktop::Action& action) {
    if (const auto* move = std::get_if<desktop::MouseMove>(&action)) return desktop::Point{move->x, move->y};
    if (const auto* click = std::get_if<desktop::MouseClick>(&action)) return desktop::Point{click->x, click->y};
    if (const auto* scroll = std::get_if<desktop::MouseScroll>(&action)) return desktop::Point{scroll->x, scroll->y};
    return std::nullopt;
}

// Said once per process: a desktop whose pointer cannot be read has no takeover check.
void note_takeover_check_off() {
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) logger().warn("这个桌面无法读取鼠标位置，本机有人操作时不会自动停止远程任务");
}

// One task's loop state; lives for one run_task call.
class Task {
public:
    Task(hub::HubClient& client, std::string_view hand_token, std::string_view operation_id,
         const TaskEnvironment& environment)
        : client_(client),
          token_(hand_token),
          operation_id_(operation_id),
          env_(environment),
          session_(environment.host.backend.open_session()) {}

    Result<LoopEnd> run() {
        const auto started = env_.timing.now();
        watch_pointer();
        for (;;) {
            if (env_.timing.now() - started >= task_time_limit) return failed(std::string(timeout_message));
            if (auto stop = interrupted()) return failed(std::move(*stop));
            auto outcome = iteration();
            if (!outcome) return std::unexpected(outcome.error());
            if (*outcome) return std::move(**outcome);
            if (++step_ > max_steps) return failed(std::string(step_limit_message));
        }
    }

private:
    // One step: a loop end, nothing to go on with the next step, or an error that is not a loop end.
    Result<std::optional<LoopEnd>> iteration() {
        // The Hub would otherwise show the task running for ever: an unreadable screen ends it, failed.
        if (auto allowed = session_->check_capture(); !allowed) return failed(allowed.error());

        auto capture = desktop::capture_display(*session_, std::nullopt);
        if (!capture) return failed(capture.error());
        auto prepared = prepare_screenshot_for_model(capture->image);
        if (!prepared) return failed(prepared.error());
        // Before the next model request: the pause switch and a person at the pointer.
        if (auto stop = user_stop()) return failed(std::move(*stop));

        auto response = client_.computer_use_step(token_, operation_id_, step_body(*prepared, step_, memory_));
        if (!response) {
            if (is_kicked(response.error())) return std::unexpected(response.error());
            logger().warn("本机操作第 {} 步请求失败：{}", step_, response.error().chain());
            if (consecutive_failures_ != 0) return failed(std::string(request_failed_message));
            env_.timing.sleep(pause_after_failed_request);
            consecutive_failures_ = 1;
            return std::nullopt;
        }

        auto decision = parse_decision(std::move(*response));
        if (!decision) return failed(decision.error());
        switch (decision->kind) {
            case StepDecision::Kind::Done: {
                auto png = done_screenshot(capture->image);
                if (!png) return failed(png.error());
                return LoopEnd{LoopEnd::Kind::Done, std::move(*png), std::move(decision->message)};
            }
            case StepDecision::Kind::Failed:
                return failed(fail_message_for(decision->code, decision->message));
            case StepDecision::Kind::Continue:
                break;
        }
        return carry_out(*decision->action, *prepared, *capture);
    }

    std::optional<LoopEnd> carry_out(const json::Json& model_action, const PreparedScreenshot& shown,
                                     const desktop::ScreenCapture& capture) {
        auto action = action_from_decision(model_action, shown.image_width, shown.image_height, shown.screen_width,
                                           shown.screen_height, ScreenOrigin{capture.origin_x, capture.origin_y});
        if (!action) return step_failed(model_action, action.error());
        // The model's answer may have taken seconds: the user's word counts up to the last moment.
        if (auto stop = user_stop()) return failed(std::move(*stop));
        auto result = desktop::execute_in(*session_, *action, env_.host);
        track_pointer(*action, result.has_value());
        if (!result) {
            if (auto stop = interrupted()) return failed(std::move(*stop));
            return step_failed(model_action, result.error());
        }

        std::string message = success_message(*result);
        logger().info("本机操作第 {} 步：{}", step_, message);
        memory_.record_success(step_, model_action, std::move(message));
        if (auto stop = desktop::pass_time(pause_after(*action), env_.host.interrupt, env_.timing.sleep))
            return failed(std::move(*stop));
        consecutive_failures_ = 0;
        return std::nullopt;
    }

    // The pause switch, then a person at the pointer: why the task must stop now, if it must.
    std::optional<std::string> user_stop() {
        if (auto stop = interrupted()) return stop;
        if (!watching_pointer_) return std::nullopt;
        auto now = session_->pointer_position();
        if (!now) return std::nullopt;  // unreadable this once: the next check decides
        if (!pointer_left_at_) {
            pointer_left_at_ = *now;  // the first reading the desktop gives is where the person left it
            return std::nullopt;
        }
        if (!pointer_moved_by_person(*pointer_left_at_, *now)) return std::nullopt;
        logger().warn("本机操作 {}：鼠标被移到 ({}, {})，不在任务留下的 ({}, {})", operation_id_, now->x, now->y,
                      pointer_left_at_->x, pointer_left_at_->y);
        return std::string(taken_over_message);
    }

    std::optional<std::string> interrupted() const {
        return env_.host.interrupt ? env_.host.interrupt() : std::nullopt;
    }

    // Where the pointer is when the task starts is where the person left it.
    void watch_pointer() {
        watching_pointer_ = session_->sees_pointer();
        if (!watching_pointer_) {
            note_takeover_check_off();
            return;
        }
        if (auto now = session_->pointer_position()) pointer_left_at_ = *now;
    }

    // After an action that moves the pointer: where our own move really left it, read back (the desktop
    // may have placed it elsewhere than asked, and a move that failed part-way leaves it wherever it got).
    // Where it cannot be read, a successful move counts as landed on its target.
    void track_pointer(const desktop::Action& action, bool succeeded) {
        if (!watching_pointer_) return;
        auto target = pointer_target(action);
        if (!target) return;
        if (auto now = session_->pointer_position()) {
            pointer_left_at_ = *now;
            return;
        }
        pointer_left_at_ = succeeded ? std::optional<desktop::Point>(*target) : std::nullopt;
    }

    std::optional<LoopEnd> step_failed(const json::Json& model_action, const std::string& error) {
        logger().warn("本机操作第 {} 步未能执行：{}", step_, error);
        memory_.record_failure(step_, model_action, error);
        if (consecutive_failures_ > 1) return failed(error);
        ++consecutive_failures_;
        return std::nullopt;
    }

    hub::HubClient& client_;
    std::string_view token_;
    std::string_view operation_id_;
    const TaskEnvironment& env_;
    std::unique_ptr<desktop::Session> session_;  // one connection for every step of the task
    StepMemory memory_;
    std::uint32_t step_ = 1;
    std::uint32_t consecutive_failures_ = 0;
    bool watching_pointer_ = false;                  // off where the desktop cannot see the pointer
    std::optional<desktop::Point> pointer_left_at_;  // empty until the pointer could first be read
};

}  // namespace

Sentence<std::string> parse_goal(const std::optional<json::Json>& payload) {
    constexpr std::string_view missing = "请提供要完成的本机操作说明";
    if (!payload || !payload->is_object()) return refuse(std::string(missing));
    auto goal = payload->find("goal");
    if (goal == payload->end() || !goal->is_string()) return refuse(std::string(missing));
    std::string trimmed = text::trimmed(goal->get_ref<const std::string&>());
    if (trimmed.empty()) return refuse(std::string(missing));
    if (text::char_count(trimmed) > max_goal_chars) return refuse("本机操作说明过长");
    return trimmed;
}

bool pointer_moved_by_person(desktop::Point left_at, desktop::Point now) {
    const auto apart = [](std::int32_t a, std::int32_t b) { return std::abs(std::int64_t(a) - std::int64_t(b)); };
    return apart(left_at.x, now.x) > takeover_tolerance_px || apart(left_at.y, now.y) > takeover_tolerance_px;
}

std::chrono::milliseconds pause_after(const desktop::Action& action) {
    if (std::holds_alternative<desktop::OpenApp>(action)) return pause_after_open_app;
    if (const auto* wait = std::get_if<desktop::Wait>(&action))
        return std::chrono::milliseconds(std::max<std::uint64_t>(wait->duration_ms, 1));
    return pause_after_action;
}

Result<LoopEnd> run_task(hub::HubClient& client, std::string_view hand_token, std::string_view operation_id,
                         std::string_view goal, const TaskEnvironment& environment) {
    logger().info("开始本机操作 {}：{}", operation_id, goal);
    auto end = Task(client, hand_token, operation_id, environment).run();
    if (end) {
        logger().info("本机操作 {} 结束：{} {}", operation_id, end->kind == LoopEnd::Kind::Done ? "done" : "failed",
                      end->message);
    }
    return end;
}

Result<void> upload_result(hub::HubClient& client, const Timing& timing, std::string_view hand_token,
                           std::string_view operation_id, const LoopEnd& end) {
    if (end.kind == LoopEnd::Kind::Failed || !end.screenshot)
        return report_finished(client, timing, hand_token, operation_id,
                               end.kind == LoopEnd::Kind::Done ? "done" : "failed", end.message);
    return report_done_with_screenshot(client, timing, hand_token, operation_id, end.message, *end.screenshot);
}

}  // namespace velto::computer_use
