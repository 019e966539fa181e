#include "platform/linux/gtk/alert_dialog.hpp"

#include <gtk/gtk.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "base/i18n.hpp"
#include "base/log.hpp"

namespace velto::gtk {

namespace {

constexpr const char* ok_button = i18n::marked("好");

struct WidgetDestroyer {
    void operator()(GtkWidget* widget) const { gtk_widget_destroy(widget); }
};

// The log keeps the sentence as it came; the person reads it in their language.
void run_dialog(const std::string& title, const std::string& message) {
    if (!gtk_init_check(nullptr, nullptr)) {
        log::get(log::target::alert).warn("无法弹出对话框：{}", "没有可用的图形显示");
        return;
    }
    std::unique_ptr<GtkWidget, WidgetDestroyer> dialog(gtk_message_dialog_new(
        nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", i18n::tr(message).c_str()));
    gtk_window_set_title(GTK_WINDOW(dialog.get()), title.c_str());
    gtk_window_set_position(GTK_WINDOW(dialog.get()), GTK_WIN_POS_CENTER);
    gtk_window_set_keep_above(GTK_WINDOW(dialog.get()), TRUE);
    gtk_dialog_add_button(GTK_DIALOG(dialog.get()), i18n::tr(ok_button), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog.get()), GTK_RESPONSE_OK);
    gtk_dialog_run(GTK_DIALOG(dialog.get()));
}

// A dialog handed to the thread that runs the GTK loop, and the caller waiting for it.
struct DialogRequest {
    std::string title, message;
    std::mutex mutex;
    std::condition_variable closed;
    bool done = false;
};

gboolean run_requested_dialog(gpointer data) {
    auto& request = **static_cast<std::shared_ptr<DialogRequest>*>(data);
    run_dialog(request.title, request.message);
    return G_SOURCE_REMOVE;
}

void finish_request(gpointer data) {
    auto* holder = static_cast<std::shared_ptr<DialogRequest>*>(data);
    {
        std::lock_guard lock((*holder)->mutex);
        (*holder)->done = true;
    }
    (*holder)->closed.notify_all();
    delete holder;
}

}  // namespace

void show_alert(std::string_view title, std::string_view message) {
    log::get(log::target::alert).warn("{}：{}", title, message);
    GMainContext* context = g_main_context_default();
    // Nobody iterates the GTK loop (it has not started, or this thread runs it): show it here.
    if (g_main_context_acquire(context)) {
        run_dialog(std::string(title), std::string(message));
        g_main_context_release(context);
        return;
    }
    auto request = std::make_shared<DialogRequest>();
    request->title = title;
    request->message = message;
    g_main_context_invoke_full(context, G_PRIORITY_DEFAULT, run_requested_dialog,
                               new std::shared_ptr<DialogRequest>(request), finish_request);
    std::unique_lock lock(request->mutex);
    request->closed.wait(lock, [&] { return request->done; });
}

}  // namespace velto::gtk
