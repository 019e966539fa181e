// A native GTK 3 window for the Wayland tests: full screen on the focused output, painted with a
// gradient (so screenshots have something to compare), recording into the folder given what it
// receives: "typed" (the text, Return as a line break), "events" (one line per pointer or key event)
// and "ready" (its size, once it is shown full screen with the keyboard focus).
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cmath>
#include <string>

namespace {

std::string folder;
bool fullscreen = false;
bool focused = false;
bool announced = false;

void append(const char* file, const std::string& text) {
    std::string path = folder + "/" + file;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

void maybe_ready(GtkWidget* window) {
    if (announced || !fullscreen || !focused) return;
    int width = gtk_widget_get_allocated_width(window), height = gtk_widget_get_allocated_height(window);
    announced = true;
    append("ready", std::to_string(width) + " " + std::to_string(height) + "\n");
}

gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
    double width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    cairo_pattern_t* across = cairo_pattern_create_linear(0, 0, width, 0);
    cairo_pattern_add_color_stop_rgb(across, 0, 0.1, 0.2, 0.6);
    cairo_pattern_add_color_stop_rgb(across, 1, 0.9, 0.8, 0.1);
    cairo_set_source(cr, across);
    cairo_paint(cr);
    cairo_pattern_destroy(across);
    cairo_pattern_t* down = cairo_pattern_create_linear(0, 0, 0, height);
    cairo_pattern_add_color_stop_rgba(down, 0, 0, 0, 0, 0);
    cairo_pattern_add_color_stop_rgba(down, 1, 0, 0.7, 0.3, 0.7);
    cairo_set_source(cr, down);
    cairo_paint(cr);
    cairo_pattern_destroy(down);
    return TRUE;
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer) {
    bool press = event->type == GDK_KEY_PRESS;
    const char* name = gdk_keyval_name(event->keyval);
    append("events", std::string(press ? "key-press " : "key-release ") + (name != nullptr ? name : "?") + " " +
                         std::to_string(event->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK |
                                                        GDK_SUPER_MASK | GDK_MOD4_MASK)) +
                         "\n");
    if (!press || (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_MOD4_MASK)) != 0)
        return TRUE;
    if (event->keyval == GDK_KEY_Return) {
        append("typed", "\n");
    } else if (gunichar c = gdk_keyval_to_unicode(event->keyval); c != 0) {
        char utf8[8] = {};
        append("typed", std::string(utf8, g_unichar_to_utf8(c, utf8)));
    }
    return TRUE;
}

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer) {
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return TRUE;
    append("events", std::string(event->type == GDK_BUTTON_PRESS ? "press " : "release ") +
                         std::to_string(event->button) + " " + std::to_string(std::lround(event->x)) + " " +
                         std::to_string(std::lround(event->y)) + "\n");
    return TRUE;
}

gboolean on_scroll(GtkWidget*, GdkEventScroll* event, gpointer) {
    const char* names[] = {"up", "down", "left", "right"};
    if (event->direction == GDK_SCROLL_SMOOTH) {
        append("events",
               "scroll smooth " + std::to_string(event->delta_x) + " " + std::to_string(event->delta_y) + "\n");
    } else {
        append("events", std::string("scroll ") + names[event->direction] + "\n");
    }
    return TRUE;
}

gboolean on_state(GtkWidget* window, GdkEventWindowState* event, gpointer) {
    fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    focused = (event->new_window_state & GDK_WINDOW_STATE_FOCUSED) != 0;
    maybe_ready(window);
    return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    folder = argv[1];
    g_set_prgname("velto-probe");
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Velto probe");
    gtk_widget_set_app_paintable(window, TRUE);
    gtk_widget_add_events(window, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_BUTTON_PRESS_MASK |
                                      GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK);
    g_signal_connect(window, "draw", G_CALLBACK(on_draw), nullptr);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(window, "key-release-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(window, "button-press-event", G_CALLBACK(on_button), nullptr);
    g_signal_connect(window, "button-release-event", G_CALLBACK(on_button), nullptr);
    g_signal_connect(window, "scroll-event", G_CALLBACK(on_scroll), nullptr);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_window_fullscreen(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
