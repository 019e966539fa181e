#pragma once
// The tray loop on the GLib main loop: a message queue any thread may post to, drained on the main
// thread, and one timer at the loop's next instant. The process ends from inside the binding.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "app/app_events.hpp"
#include "app/tray_loop.hpp"

namespace velto::gtk {

// The loop's proxy: queues messages from any thread and wakes the main thread to deliver them.
class MainQueue final : public app_events::LoopProxy {
public:
    explicit MainQueue(std::function<void(app_events::TrayMsg)> deliver) : deliver_(std::move(deliver)) {}

    bool post(app_events::TrayMsg msg) override;
    // Drops what is queued and refuses further posts.
    void close();

private:
    static int drain(void* self);

    std::function<void(app_events::TrayMsg)> deliver_;
    std::mutex mutex_;
    std::deque<app_events::TrayMsg> queue_;
    bool wake_scheduled_ = false;
    bool closed_ = false;
};

// Owns the loop and the timer that drives it; lives until the process ends.
class LoopBinding {
public:
    LoopBinding() = default;
    LoopBinding(const LoopBinding&) = delete;
    LoopBinding& operator=(const LoopBinding&) = delete;

    // Runs the loop's start as soon as the main loop runs, then keeps the timer armed.
    void start(std::unique_ptr<tray::Loop> loop, std::shared_ptr<MainQueue> queue);
    const tray::Loop* loop() const { return loop_.get(); }

    // Runs right before the process ends, after the window and the tray are gone.
    void set_before_exit(std::function<void()> hook) { before_exit_ = std::move(hook); }

    void deliver(app_events::TrayMsg msg);
    void close_requested();
    void menu(tray::MenuItem item);
    void window_switch(bool enabled);
    void stop_key();

private:
    void watch_quit_signals();
    void after(tray::Exit exit);
    void reschedule();
    [[noreturn]] void finish(int code);

    std::unique_ptr<tray::Loop> loop_;
    std::shared_ptr<MainQueue> queue_;
    unsigned timer_ = 0;
    std::function<void()> before_exit_;
};

}  // namespace velto::gtk
