// Preloaded into the client by a test: the indicator library's own session-bus connection arrives
// only after its watch of the StatusNotifier watcher has answered, the order that lost the tray on
// busy machines. Held by events, not time; every other caller passes through unchanged.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gio/gio.h>
#include <string.h>

static gboolean from_indicator_library(const void* caller) {
    Dl_info info;
    return dladdr(caller, &info) != 0 && info.dli_fname != NULL && strstr(info.dli_fname, "appindicator") != NULL;
}

typedef struct {
    GAsyncReadyCallback callback;
    gpointer data;
    GAsyncResult* result;
} HeldAnswer;

static GSList* held;  // the library's bus answers, waiting for its watch
static gboolean watch_answered;

static void hand_over(HeldAnswer* answer) {
    answer->callback(NULL, answer->result, answer->data);
    g_object_unref(answer->result);
    g_free(answer);
}

static void on_bus(GObject* source, GAsyncResult* result, gpointer data) {
    (void)source;  // a bus answer has none
    HeldAnswer* answer = data;
    answer->result = g_object_ref(result);
    if (watch_answered)
        hand_over(answer);
    else
        held = g_slist_append(held, answer);
}

static void release_held(void) {
    watch_answered = TRUE;
    GSList* list = held;
    held = NULL;
    for (GSList* l = list; l != NULL; l = l->next) hand_over(l->data);
    g_slist_free(list);
}

void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
    static void (*real)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
    if (real == NULL) real = dlsym(RTLD_NEXT, "g_bus_get");
    if (!from_indicator_library(__builtin_return_address(0))) {
        real(type, cancellable, callback, data);
        return;
    }
    HeldAnswer* answer = g_new0(HeldAnswer, 1);
    answer->callback = callback;
    answer->data = data;
    real(type, cancellable, on_bus, answer);
}

typedef struct {
    GBusNameAppearedCallback appeared;
    GBusNameVanishedCallback vanished;
    gpointer data;
    GDestroyNotify free_data;
} Watch;

static void on_appeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer data) {
    Watch* watch = data;
    if (watch->appeared != NULL) watch->appeared(bus, name, owner, watch->data);
    release_held();
}

static void on_vanished(GDBusConnection* bus, const gchar* name, gpointer data) {
    Watch* watch = data;
    if (watch->vanished != NULL) watch->vanished(bus, name, watch->data);
    release_held();
}

static void free_watch(gpointer data) {
    Watch* watch = data;
    if (watch->free_data != NULL) watch->free_data(watch->data);
    g_free(watch);
}

guint g_bus_watch_name(GBusType type, const gchar* name, GBusNameWatcherFlags flags, GBusNameAppearedCallback appeared,
                       GBusNameVanishedCallback vanished, gpointer data, GDestroyNotify free_data) {
    static guint (*real)(GBusType, const gchar*, GBusNameWatcherFlags, GBusNameAppearedCallback,
                         GBusNameVanishedCallback, gpointer, GDestroyNotify);
    if (real == NULL) real = dlsym(RTLD_NEXT, "g_bus_watch_name");
    if (!from_indicator_library(__builtin_return_address(0)))
        return real(type, name, flags, appeared, vanished, data, free_data);
    Watch* watch = g_new0(Watch, 1);
    watch->appeared = appeared;
    watch->vanished = vanished;
    watch->data = data;
    watch->free_data = free_data;
    return real(type, name, flags, on_appeared, on_vanished, watch, free_watch);
}
