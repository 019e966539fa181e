#pragma once
// Turns one GIO-style asynchronous call into a blocking one on the UI thread: the default main
// context is iterated until the callback has fired or the time is up. The callback owns a share of
// the result slot, so a call that answers after the time-out writes into live memory, not into the
// stack frame of a caller that has already returned.

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "platform/linux/glib/glib_ptr.hpp"

namespace velto::glib {

struct GObjectUnref {
    void operator()(gpointer object) const {
        if (object != nullptr) g_object_unref(object);
    }
};
template <class T>
using GPtr = std::unique_ptr<T, GObjectUnref>;

// Starts the call with (cancellable, callback, user data); finish reads the result in the callback.
// Nothing when the time runs out; the call is then cancelled and its late answer discarded.
template <class T>
std::optional<T> wait_async(const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start,
                            std::function<T(GObject*, GAsyncResult*)> finish, std::chrono::milliseconds limit) {
    struct Slot {
        std::function<T(GObject*, GAsyncResult*)> finish;
        std::optional<T> value;
    };
    auto slot = std::make_shared<Slot>(Slot{std::move(finish), std::nullopt});
    GPtr<GCancellable> cancellable(g_cancellable_new());

    auto on_ready = [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Slot>> keep(static_cast<std::shared_ptr<Slot>*>(data));
        (*keep)->value = (*keep)->finish(source, result);
        g_main_context_wakeup(nullptr);
    };
    start(cancellable.get(), on_ready, new std::shared_ptr<Slot>(slot));

    // A timer source wakes the blocking iteration when the time is up and ends the wait itself, so the
    // end never depends on comparing two clocks read at different moments.
    bool expired = false;
    auto ms = static_cast<guint>(std::max<long long>(1, limit.count()));
    std::unique_ptr<GSource, decltype(&g_source_unref)> timer(g_timeout_source_new(ms), g_source_unref);
    g_source_set_callback(
        timer.get(),
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(timer.get(), nullptr);

    while (!slot->value && !expired) g_main_context_iteration(nullptr, TRUE);
    g_source_destroy(timer.get());
    if (!slot->value) g_cancellable_cancel(cancellable.get());
    return std::move(slot->value);
}

// Runs a private context's callbacks until `done` holds or the time is up, sleeping in the context's
// poll between messages and looking at `done` again at least every tick.
inline void pump_context(GMainContext* context, std::chrono::milliseconds limit, const std::function<bool()>& done,
                         std::chrono::milliseconds tick = std::chrono::milliseconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        while (g_main_context_iteration(context, FALSE)) {
        }
        if (done && done()) return;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return;
        GSource* wake = g_timeout_source_new(static_cast<guint>(std::min(left, tick).count()));
        g_source_set_callback(
            wake, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(wake, context);
        g_main_context_iteration(context, TRUE);
        g_source_destroy(wake);
        g_source_unref(wake);
    }
}

}  // namespace velto::glib
