#include <gtest/gtest.h>

#include "platform/linux/glib/glib_wait.hpp"

using namespace velto::glib;  // NOLINT

namespace velto::platform::glib {
namespace {

using namespace std::chrono_literals;

struct Delayed {
    GTask* task;
    int value;
    bool* answered;
};

// A GIO-style call that answers with `value` after `delay` on the default main context.
std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)> answer_after(std::chrono::milliseconds delay,
                                                                               int value, bool* answered) {
    return [=](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        auto* pending = new Delayed{g_task_new(nullptr, cancellable, callback, data), value, answered};
        g_timeout_add(
            static_cast<guint>(delay.count()),
            [](gpointer p) {
                std::unique_ptr<Delayed> d(static_cast<Delayed*>(p));
                *d->answered = true;
                g_task_return_int(d->task, d->value);
                g_object_unref(d->task);
                return G_SOURCE_REMOVE;
            },
            pending);
    };
}

int finish_int(GObject*, GAsyncResult* result) {
    GError* error = nullptr;
    auto value = static_cast<int>(g_task_propagate_int(G_TASK(result), &error));
    if (error != nullptr) g_error_free(error);
    return value;
}

void drain(std::chrono::milliseconds span) {
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
}

TEST(WaitAsync, ReturnsTheAnswerThatComesInTime) {
    bool answered = false;
    auto value = wait_async<int>(answer_after(20ms, 7, &answered), finish_int, 2000ms);
    EXPECT_EQ(value, 7);
}

TEST(WaitAsync, GivesUpAtTheLimitAndSurvivesTheLateAnswer) {
    bool answered = false;
    auto started = std::chrono::steady_clock::now();
    auto value = wait_async<int>(answer_after(300ms, 9, &answered), finish_int, 50ms);
    auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(value, std::nullopt);
    EXPECT_LT(waited, 250ms);
    EXPECT_FALSE(answered);
    // The late answer lands in the call's own slot, long after the caller's frame is gone.
    drain(500ms);
    EXPECT_TRUE(answered);
}

}  // namespace
}  // namespace velto::platform::glib
