// The alert dialog under Xvfb: shown with its title, text and single button, closed by a real click.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <spdlog/sinks/ostream_sink.h>

#include <sstream>
#include <thread>

#include "base/log.hpp"
#include "platform/linux/gtk/alert_dialog.hpp"
#include "test_env.hpp"
#include "x11_desktop.hpp"

namespace velto {
namespace {

using testing::Xvfb;

struct Seen {
    std::string title, text, button;
    std::thread clicker;
    int polls = 0;
};

GtkWidget* find_dialog() {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* l = toplevels; l != nullptr; l = l->next)
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_mapped(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
    g_list_free(toplevels);
    return found;
}

// Waits for the dialog, notes what it shows and clicks its button from another thread through XTest.
gboolean find_and_click(gpointer data) {
    auto& seen = *static_cast<Seen*>(data);
    GtkWidget* dialog = find_dialog();
    if (dialog == nullptr) {
        // Give up after 10 s so that a missing dialog fails the test instead of hanging it.
        return ++seen.polls < 200 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }
    seen.title = gtk_window_get_title(GTK_WINDOW(dialog));
    gchar* text = nullptr;
    g_object_get(dialog, "text", &text, nullptr);
    seen.text = text != nullptr ? text : "";
    g_free(text);
    GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    if (button == nullptr) {
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
        return G_SOURCE_REMOVE;
    }
    seen.button = gtk_button_get_label(GTK_BUTTON(button));
    int x = 0, y = 0, origin_x = 0, origin_y = 0;
    gtk_widget_translate_coordinates(button, dialog, 0, 0, &x, &y);
    gdk_window_get_origin(gtk_widget_get_window(dialog), &origin_x, &origin_y);
    GtkAllocation allocation;
    gtk_widget_get_allocation(button, &allocation);
    int cx = origin_x + x + allocation.width / 2, cy = origin_y + y + allocation.height / 2;
    seen.clicker = std::thread([cx, cy] {
        (void)testing::execute_here(desktop::MouseClick{cx, cy, 1, desktop::MouseButton::Left});
    });
    return G_SOURCE_REMOVE;
}

class AlertDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        desktop_ = new testing::GtkDesktop(1024, 768);
        ASSERT_TRUE(desktop_->gtk_ready());
    }
    static void TearDownTestSuite() { delete desktop_; }
    static inline testing::GtkDesktop* desktop_ = nullptr;
};

TEST_F(AlertDialog, ShowsTitleTextAndOneButtonAndReturnsWhenClicked) {
    std::ostringstream lines;
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(lines);
    log::get(log::target::alert).sinks().push_back(sink);

    Seen seen;
    g_timeout_add(50, find_and_click, &seen);
    gtk::show_alert("Velto", "第一行\n第二行 \"引号\"");
    if (seen.clicker.joinable()) seen.clicker.join();
    std::erase(log::get(log::target::alert).sinks(), sink);

    EXPECT_EQ(seen.title, "Velto");
    EXPECT_EQ(seen.text, "第一行\n第二行 \"引号\"");
    EXPECT_EQ(seen.button, "好");
    EXPECT_NE(lines.str().find("Velto：第一行\n第二行 \"引号\""), std::string::npos) << lines.str();
}

TEST_F(AlertDialog, FromAnotherThreadItRunsOnTheLoopAndTheCallerWaits) {
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    Seen seen;
    bool returned = false;
    std::thread caller([&] {
        gtk::show_alert("Velto", "来自后台线程");
        returned = true;
        g_main_loop_quit(loop);
    });
    g_timeout_add(50, find_and_click, &seen);
    g_main_loop_run(loop);
    caller.join();
    if (seen.clicker.joinable()) seen.clicker.join();
    g_main_loop_unref(loop);
    EXPECT_TRUE(returned);
    EXPECT_EQ(seen.text, "来自后台线程");
}

}  // namespace
}  // namespace velto
