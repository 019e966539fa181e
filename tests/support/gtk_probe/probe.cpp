// A native GTK 3 window for the desktop tests on Wayland (sway and mutter alike): full screen, a known
// picture, an unseen text entry at the top left that keeps the keyboard focus. It records, into the
// folder given as its first argument:
//   typed   the text that reached the entry, in order, whether typed key by key or pasted; Return as
//           a line break (the entry is emptied then)
//   ready   "<width> <height>" once the window is full screen on its monitor and has the keyboard focus
//   events  one line per event:
//     ready <width> <height>
//     press|release <button> <x> <y>     a pointer button, in window (= monitor) pixels
//     scroll up|down|left|right, scroll smooth <dx> <dy>
//     key-press|key-release <keysym name> <Shift/Control/Alt/Super mask>
//     text <entry text>                  after every change of the entry
//     activate <entry text>              Return in the entry
//     clipboard <text> | clipboard-empty after a middle click: what the clipboard holds
//     clipboard-set                      after a right click with --clipboard TEXT: the text is on the
//                                        clipboard (Wayland lets a window take it only in answer to input,
//                                        and drops the offer of a window that has lost the keyboard by the
//                                        time it arrives, as when the click's input session ends at once:
//                                        the text is offered once more at the next keyboard focus)
// Options: --clipboard TEXT, --monitor N (full screen on the N-th monitor instead of where it opens),
// --busy EVERY BLOCK (a busy window: every EVERY ms its loop is blocked for BLOCK ms, reading nothing).
// The picture: the top half is (200, 30, 60); the bottom left quarter (30, 60, 220); the bottom right
// quarter (20, 180, 90).
#include <fcntl.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string folder;
GtkWidget* entry = nullptr;
bool said_ready = false;
const char* clipboard_text_to_set = nullptr;
// Offered at a click, to be offered again at the next keyboard focus.
bool offer_again = false;

void append(const char* file, const std::string& text) {
    std::string path = folder + "/" + file;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)!::write(fd, text.data(), text.size());
    ::close(fd);
}

void event(const std::string& line) {
    append("events", line + "\n");
}

// Pointer positions come in 1/256 pixel steps: a point meant as pixel N may read a hair below N, and
// a point in the middle of pixel N (N + 0.5) is still pixel N.
long pixel(double at) {
    return static_cast<long>(std::floor(at + 0.01));
}

gboolean on_draw(GtkWidget* widget, cairo_t* cr, gpointer) {
    const int w = gtk_widget_get_allocated_width(widget), h = gtk_widget_get_allocated_height(widget);
    cairo_set_source_rgb(cr, 200 / 255.0, 30 / 255.0, 60 / 255.0);
    cairo_rectangle(cr, 0, 0, w, h / 2);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 30 / 255.0, 60 / 255.0, 220 / 255.0);
    cairo_rectangle(cr, 0, h / 2, w / 2, h - h / 2);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 20 / 255.0, 180 / 255.0, 90 / 255.0);
    cairo_rectangle(cr, w / 2, h / 2, w - w / 2, h - h / 2);
    cairo_fill(cr);
    return FALSE;
}

void offer_clipboard() {
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), clipboard_text_to_set, -1);
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer) {
    if (offer_again) offer_clipboard();
    offer_again = false;
    return FALSE;
}

void clipboard_text(GtkClipboard*, const gchar* text, gpointer) {
    event(text != nullptr ? std::string("clipboard ") + text : std::string("clipboard-empty"));
}

// The event's position in the toplevel window, whichever of its child windows got it.
void window_position(GtkWidget* widget, const GdkEventButton* e, double* x, double* y) {
    GdkWindow* top = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    *x = e->x, *y = e->y;
    for (GdkWindow* w = e->window; w != nullptr && w != top; w = gdk_window_get_parent(w))
        gdk_window_coords_to_parent(w, *x, *y, x, y);
}

gboolean on_button(GtkWidget* widget, GdkEventButton* e, gpointer) {
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE) return TRUE;
    const bool press = e->type == GDK_BUTTON_PRESS;
    double x = 0, y = 0;
    window_position(widget, e, &x, &y);
    event(std::string(press ? "press " : "release ") + std::to_string(e->button) + " " + std::to_string(pixel(x)) +
          " " + std::to_string(pixel(y)));
    if (!press && e->button == 2)
        gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), clipboard_text, nullptr);
    if (press && e->button == 3 && clipboard_text_to_set != nullptr) {
        offer_clipboard();
        offer_again = true;
        event("clipboard-set");
    }
    // The entry keeps the keyboard focus whatever is clicked.
    gtk_widget_grab_focus(entry);
    return TRUE;
}

gboolean on_scroll(GtkWidget*, GdkEventScroll* e, gpointer) {
    const char* names[] = {"up", "down", "left", "right"};
    if (e->direction == GDK_SCROLL_SMOOTH)
        event("scroll smooth " + std::to_string(e->delta_x) + " " + std::to_string(e->delta_y));
    else
        event(std::string("scroll ") + names[e->direction]);
    return TRUE;
}

// Every key is recorded before the entry sees it; Tab is typed rather than moving the focus away.
gboolean on_key(GtkWidget*, GdkEventKey* e, gpointer) {
    const bool press = e->type == GDK_KEY_PRESS;
    const char* name = gdk_keyval_name(e->keyval);
    const unsigned modifiers =
        e->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_MOD4_MASK);
    event(std::string(press ? "key-press " : "key-release ") + (name != nullptr ? name : "?") + " " +
          std::to_string(modifiers));
    if (press && e->keyval == GDK_KEY_Tab && modifiers == 0) {
        gint at = gtk_editable_get_position(GTK_EDITABLE(entry));
        gtk_editable_insert_text(GTK_EDITABLE(entry), "\t", 1, &at);
        gtk_editable_set_position(GTK_EDITABLE(entry), at);
        return TRUE;
    }
    return FALSE;
}

void on_insert(GtkEditable*, const gchar* text, gint length, gint*, gpointer) {
    append("typed", length < 0 ? std::string(text) : std::string(text, static_cast<std::size_t>(length)));
}

void on_changed(GtkEditable* editable, gpointer) {
    event(std::string("text ") + gtk_entry_get_text(GTK_ENTRY(editable)));
}

void on_activate(GtkEntry* e, gpointer) {
    event(std::string("activate ") + gtk_entry_get_text(e));
    append("typed", "\n");
    gtk_entry_set_text(e, "");
}

void check_ready(GtkWidget* window) {
    if (said_ready) return;
    // The compositor's focus, not GTK's "active": a seat without a keyboard yet gives no keyboard focus.
    const GdkWindowState state = gdk_window_get_state(gtk_widget_get_window(window));
    if (!(state & GDK_WINDOW_STATE_FULLSCREEN) || !(state & GDK_WINDOW_STATE_FOCUSED)) return;
    GdkRectangle monitor;
    gdk_monitor_get_geometry(
        gdk_display_get_monitor_at_window(gdk_display_get_default(), gtk_widget_get_window(window)), &monitor);
    const int w = gtk_widget_get_allocated_width(window), h = gtk_widget_get_allocated_height(window);
    if (w != monitor.width || h != monitor.height) return;
    said_ready = true;
    const std::string size = std::to_string(w) + " " + std::to_string(h);
    event("ready " + size);
    append("ready", size + "\n");
}

gboolean on_state(GtkWidget* window, GdkEvent*, gpointer) {
    check_ready(window);
    return FALSE;
}

void on_active(GObject* window, GParamSpec*, gpointer) {
    check_ready(GTK_WIDGET(window));
}

gboolean poll_ready(gpointer window) {
    check_ready(GTK_WIDGET(window));
    return said_ready ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
    // Keys reach the entry through GTK's own input method alone, whatever the machine configures.
    g_setenv("GTK_IM_MODULE", "gtk-im-context-simple", TRUE);
    g_set_prgname("velto-probe");
    gtk_init(&argc, &argv);
    if (argc < 2) return 2;
    folder = argv[1];
    int monitor = -1;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--clipboard") == 0) clipboard_text_to_set = argv[i + 1];
        if (std::strcmp(argv[i], "--monitor") == 0) monitor = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--busy") == 0 && i + 2 < argc) {
            static unsigned block_ms = 0;
            block_ms = static_cast<unsigned>(std::atoi(argv[i + 2]));
            g_timeout_add(
                static_cast<guint>(std::atoi(argv[i + 1])),
                [](gpointer) -> gboolean {
                    g_usleep(block_ms * 1000ul);
                    return G_SOURCE_CONTINUE;
                },
                nullptr);
            ++i;
        }
    }
    g_object_set(gtk_settings_get_default(), "gtk-entry-select-on-focus", FALSE, nullptr);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Velto probe");
    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_SCROLL_MASK);
    g_signal_connect(area, "draw", G_CALLBACK(on_draw), nullptr);
    g_signal_connect(area, "button-press-event", G_CALLBACK(on_button), nullptr);
    g_signal_connect(area, "button-release-event", G_CALLBACK(on_button), nullptr);
    g_signal_connect(area, "scroll-event", G_CALLBACK(on_scroll), nullptr);
    gtk_container_add(GTK_CONTAINER(overlay), area);

    entry = gtk_entry_new();
    gtk_widget_set_halign(entry, GTK_ALIGN_START);
    gtk_widget_set_valign(entry, GTK_ALIGN_START);
    gtk_widget_set_size_request(entry, 300, -1);
    g_signal_connect(entry, "insert-text", G_CALLBACK(on_insert), nullptr);
    g_signal_connect(entry, "changed", G_CALLBACK(on_changed), nullptr);
    g_signal_connect(entry, "activate", G_CALLBACK(on_activate), nullptr);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), entry);
    // Unseen: screenshots show the known picture alone, whatever was typed or selected.
    gtk_widget_set_opacity(entry, 0);
    // Clicks on the entry are the picture's too: every pixel reports its own coordinates.
    g_signal_connect(entry, "button-press-event", G_CALLBACK(on_button), nullptr);
    g_signal_connect(entry, "button-release-event", G_CALLBACK(on_button), nullptr);

    gtk_container_add(GTK_CONTAINER(window), overlay);
    gtk_widget_add_events(window, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(window, "key-release-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect(window, "window-state-event", G_CALLBACK(on_state), nullptr);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), nullptr);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(on_active), nullptr);
    if (monitor >= 0)
        gtk_window_fullscreen_on_monitor(GTK_WINDOW(window), gdk_screen_get_default(), monitor);
    else
        gtk_window_fullscreen(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(entry);
    g_timeout_add(50, poll_ready, window);

    gtk_main();
    return 0;
}
