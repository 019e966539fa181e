#pragma once
// Keeps one thing that is dear to set up (a remote-desktop session with its screen cast) for a short
// grace period after its user let go, so that the next operation finds it ready, and ends it by itself
// when the period is over. While kept, a thread of its own lets it serve what it must serve when idle
// (clipboard requests) in short slices.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>

namespace velto::platform::gnome {

// T is movable and has `void idle(std::chrono::milliseconds limit, const std::function<bool()>& wanted)`,
// which runs what it serves for at most that long or until `wanted` holds, and `void wake()`, callable
// from another thread, after which a running idle() looks at `wanted` at once. Destroying it ends it.
template <typename T>
class GraceKeeper {
public:
    using Clock = std::chrono::steady_clock;
    struct Hooks {
        // Called when a thing starts being kept while none was, and when a kept one has ended by itself.
        std::function<void()> kept;
        std::function<void()> ended;
    };

    explicit GraceKeeper(std::chrono::milliseconds grace, Hooks hooks = {}) : grace_(grace), hooks_(std::move(hooks)) {}
    GraceKeeper(const GraceKeeper&) = delete;
    GraceKeeper& operator=(const GraceKeeper&) = delete;

    // Ends what is kept now.
    ~GraceKeeper() {
        if (!thread_.joinable()) return;
        {
            std::unique_lock lock(mutex_);
            thread_.request_stop();
            interrupt();
        }
        changed_.notify_all();
        thread_.join();
    }

    std::chrono::milliseconds grace() const { return grace_; }

    // The kept thing, no longer kept; nullopt when none is.
    std::optional<T> take() {
        std::unique_lock lock(mutex_);
        interrupt();
        changed_.wait(lock, [&] { return !serving_; });
        wanted_ = false;
        return std::exchange(kept_, std::nullopt);
    }

    // Keeps the thing for the grace period from now; one kept before is ended first.
    void keep(T thing) {
        std::optional<T> previous;
        {
            std::unique_lock lock(mutex_);
            interrupt();
            changed_.wait(lock, [&] { return !serving_; });
            wanted_ = false;
            previous = std::exchange(kept_, std::move(thing));
            until_ = Clock::now() + grace_;
            if (!thread_.joinable()) thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
        }
        changed_.notify_all();
        const bool fresh = !previous;
        previous.reset();
        if (fresh && hooks_.kept) hooks_.kept();
    }

    // Whether something is kept now.
    bool holding() const {
        std::lock_guard lock(mutex_);
        return kept_.has_value();
    }

private:
    // How long the kept thing serves at a time before the period is looked at again.
    static constexpr std::chrono::milliseconds slice{100};

    // Asks a serving thing to stop serving; called with the lock held.
    void interrupt() {
        wanted_ = true;
        if (serving_) kept_->wake();
    }

    void run(std::stop_token stop) {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stop.stop_requested() || (kept_.has_value() && !wanted_); });
            if (stop.stop_requested()) break;
            if (Clock::now() >= until_) {
                auto ending = std::exchange(kept_, std::nullopt);
                lock.unlock();
                ending.reset();
                if (hooks_.ended) hooks_.ended();
                lock.lock();
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until_ - Clock::now());
            serving_ = true;
            T& thing = *kept_;
            lock.unlock();
            thing.idle(std::min(left + std::chrono::milliseconds(1), slice), [this] { return wanted_.load(); });
            lock.lock();
            serving_ = false;
            changed_.notify_all();
        }
        // Ended with the keeper.
        auto ending = std::exchange(kept_, std::nullopt);
        lock.unlock();
        ending.reset();
    }

    const std::chrono::milliseconds grace_;
    const Hooks hooks_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<T> kept_;
    Clock::time_point until_{};
    bool serving_ = false;
    std::atomic<bool> wanted_{false};
    std::jthread thread_;
};

}  // namespace velto::platform::gnome
