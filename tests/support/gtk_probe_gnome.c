/* A native GTK 3 window for desktop tests: full screen, a known picture, a text entry at the top
 * left. Everything it receives goes, one line each, to the file named by its first argument:
 *   ready <width> <height>          the window is full screen and has the keyboard focus
 *   press|release <button> <x> <y>  a pointer button, in window (= monitor) pixels
 *   text <entry text>               after every change of the entry
 *   activate <entry text>           Return in the entry; the entry is emptied afterwards
 *   clipboard <text>|clipboard-empty   after a middle click: what the clipboard holds
 *   clipboard-set                   after a right click: the text given as --clipboard TEXT (second
 *                                   and third arguments) is on the clipboard. Wayland lets a window
 *                                   take the clipboard only in answer to input, hence the click.
 * With --monitor N the window is full screen on the N-th monitor instead of where it opens.
 * The picture: the top half is (200, 30, 60); the bottom left quarter (30, 60, 220); the bottom
 * right quarter (20, 180, 90). */
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static FILE* out;
static GtkWidget* entry;
static gboolean said_ready;
static const char* clipboard_text_to_set;

static void say(const char* format, ...) G_GNUC_PRINTF(1, 2);
static void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vfprintf(out, format, args);
    va_end(args);
    fputc('\n', out);
    fflush(out);
}

static gboolean draw(GtkWidget* widget, cairo_t* cr, gpointer data) {
    (void)data;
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

static void clipboard_text(GtkClipboard* clipboard, const gchar* text, gpointer data) {
    (void)clipboard, (void)data;
    if (text)
        say("clipboard %s", text);
    else
        say("clipboard-empty");
}

static gboolean button(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    (void)widget, (void)data;
    if (event->type != GDK_BUTTON_PRESS && event->type != GDK_BUTTON_RELEASE) return FALSE;
    say("%s %u %d %d", event->type == GDK_BUTTON_PRESS ? "press" : "release", event->button, (int)event->x,
        (int)event->y);
    if (event->type == GDK_BUTTON_RELEASE && event->button == 2)
        gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), clipboard_text, NULL);
    if (event->type == GDK_BUTTON_PRESS && event->button == 3 && clipboard_text_to_set) {
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), clipboard_text_to_set, -1);
        say("clipboard-set");
    }
    /* The entry keeps the keyboard focus whatever is clicked. */
    gtk_widget_grab_focus(entry);
    return TRUE;
}

static void changed(GtkEditable* editable, gpointer data) {
    (void)data;
    say("text %s", gtk_entry_get_text(GTK_ENTRY(editable)));
}

static void activate(GtkEntry* e, gpointer data) {
    (void)data;
    say("activate %s", gtk_entry_get_text(e));
    gtk_entry_set_text(e, "");
}

static void check_ready(GtkWidget* window) {
    if (said_ready) return;
    /* The compositor's focus, not GTK's "active": a seat without a keyboard yet gives no keyboard focus. */
    const GdkWindowState state = gdk_window_get_state(gtk_widget_get_window(window));
    if (!(state & GDK_WINDOW_STATE_FULLSCREEN) || !(state & GDK_WINDOW_STATE_FOCUSED)) return;
    GdkRectangle monitor;
    gdk_monitor_get_geometry(
        gdk_display_get_monitor_at_window(gdk_display_get_default(), gtk_widget_get_window(window)), &monitor);
    if (gtk_widget_get_allocated_width(window) != monitor.width ||
        gtk_widget_get_allocated_height(window) != monitor.height)
        return;
    said_ready = TRUE;
    say("ready %d %d", gtk_widget_get_allocated_width(window), gtk_widget_get_allocated_height(window));
}

static gboolean state_changed(GtkWidget* window, GdkEvent* event, gpointer data) {
    (void)event, (void)data;
    check_ready(window);
    return FALSE;
}

static void active_changed(GObject* window, GParamSpec* spec, gpointer data) {
    (void)spec, (void)data;
    check_ready(GTK_WIDGET(window));
}

static gboolean poll_ready(gpointer window) {
    check_ready(GTK_WIDGET(window));
    return said_ready ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 2) return 2;
    out = fopen(argv[1], "a");
    if (!out) return 2;

    int monitor = -1;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "--clipboard") == 0) clipboard_text_to_set = argv[i + 1];
        if (strcmp(argv[i], "--monitor") == 0) monitor = atoi(argv[i + 1]);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "velto probe");
    GtkWidget* overlay = gtk_overlay_new();
    GtkWidget* area = gtk_drawing_area_new();
    gtk_widget_add_events(area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
    g_signal_connect(area, "draw", G_CALLBACK(draw), NULL);
    g_signal_connect(area, "button-press-event", G_CALLBACK(button), NULL);
    g_signal_connect(area, "button-release-event", G_CALLBACK(button), NULL);
    gtk_container_add(GTK_CONTAINER(overlay), area);

    entry = gtk_entry_new();
    gtk_widget_set_halign(entry, GTK_ALIGN_START);
    gtk_widget_set_valign(entry, GTK_ALIGN_START);
    gtk_widget_set_size_request(entry, 300, -1);
    g_signal_connect(entry, "changed", G_CALLBACK(changed), NULL);
    g_signal_connect(entry, "activate", G_CALLBACK(activate), NULL);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), entry);

    gtk_container_add(GTK_CONTAINER(window), overlay);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
    g_signal_connect(window, "window-state-event", G_CALLBACK(state_changed), NULL);
    g_signal_connect(window, "notify::is-active", G_CALLBACK(active_changed), NULL);
    if (monitor >= 0)
        gtk_window_fullscreen_on_monitor(GTK_WINDOW(window), gdk_screen_get_default(), monitor);
    else
        gtk_window_fullscreen(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    gtk_widget_grab_focus(entry);
    g_timeout_add(50, poll_ready, window);

    gtk_main();
    fclose(out);
    return 0;
}
