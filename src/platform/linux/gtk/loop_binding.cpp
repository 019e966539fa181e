#include "platform/linux/gtk/loop_binding.hpp"

#include <glib-unix.h>
#include <glib.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <optional>

#include "base/log.hpp"

namespace velto::gtk {

using app_events::TrayMsg;
using tray::Clock;

bool MainQueue::post(TrayMsg msg) {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(msg));
    if (!wake_scheduled_) {
        wake_scheduled_ = true;
        g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, this, nullptr);
    }
    return true;
}

void MainQueue::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    queue_.clear();
}

int MainQueue::drain(void* self_ptr) {
    auto* self = static_cast<MainQueue*>(self_ptr);
    while (true) {
        std::optional<TrayMsg> next;
        {
            std::lock_guard lock(self->mutex_);
            if (self->queue_.empty() || self->closed_) {
                self->wake_scheduled_ = false;
                return G_SOURCE_REMOVE;
            }
            next = std::move(self->queue_.front());
            self->queue_.pop_front();
        }
        self->deliver_(std::move(*next));
    }
}

void LoopBinding::start(std::unique_ptr<tray::Loop> loop, std::shared_ptr<MainQueue> queue) {
    loop_ = std::move(loop);
    queue_ = std::move(queue);
    g_idle_add_full(
        G_PRIORITY_HIGH,
        [](gpointer self) -> gboolean {
            auto* binding = static_cast<LoopBinding*>(self);
            binding->after(binding->loop_->on_start());
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
    watch_quit_signals();
    reschedule();
}

// A polite request to end (the session logging out, a service manager, Ctrl+C) quits as the
// tray's "退出" does: the Hub is told goodbye and the process exits 0.
void LoopBinding::watch_quit_signals() {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        g_unix_signal_add(
            signal,
            [](gpointer self) -> gboolean {
                log::note_exit_reason("收到结束信号（SIGTERM、SIGINT 或 SIGHUP）");
                static_cast<LoopBinding*>(self)->menu(tray::MenuItem::Quit);
                return G_SOURCE_CONTINUE;
            },
            this);
    }
}

void LoopBinding::deliver(TrayMsg msg) {
    if (loop_) after(loop_->on_message(std::move(msg), Clock::now()));
}

void LoopBinding::close_requested() {
    if (loop_) after(loop_->on_close_request());
}

void LoopBinding::menu(tray::MenuItem item) {
    if (loop_) after(loop_->on_menu(item, Clock::now()));
}

void LoopBinding::window_switch(bool enabled) {
    if (loop_) after(loop_->on_window_switch(enabled));
}

void LoopBinding::stop_key() {
    if (loop_) after(loop_->on_stop_key());
}

void LoopBinding::after(tray::Exit exit) {
    if (exit) finish(*exit);
    reschedule();
}

// One timer at the loop's next instant; none while quitting without a deadline.
void LoopBinding::reschedule() {
    if (timer_ != 0) g_source_remove(timer_);
    timer_ = 0;
    auto at = loop_->wake_at();
    if (!at) finish(0);
    auto delay = std::chrono::ceil<std::chrono::milliseconds>(*at - Clock::now());
    guint ms = delay.count() > 0 ? static_cast<guint>(delay.count()) : 0;
    timer_ = g_timeout_add_full(
        G_PRIORITY_DEFAULT, ms,
        [](gpointer self) -> gboolean {
            auto* binding = static_cast<LoopBinding*>(self);
            binding->timer_ = 0;
            binding->after(binding->loop_->on_wakeup(Clock::now()));
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

// Releases the loop state (tray icon, window, job channel, credentials), then ends the process.
// Threads are not joined and the single-instance guard is left to the operating system.
void LoopBinding::finish(int code) {
    if (code != 1) {
        queue_->close();
        loop_.reset();
        // Let the tray item and the window go away on the display; bounded, never a wait.
        for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
        if (before_exit_) before_exit_();
    }
    std::fflush(nullptr);
    ::_exit(code);
}

}  // namespace velto::gtk
