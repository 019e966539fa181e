#pragma once
// Sees to it that the watcher knows our tray item when the indicator library failed to tell it.
//
// The library watches the StatusNotifier watcher and opens its own session-bus connection at once;
// when the watch answers first, the library hands a null connection to GIO, never registers the item
// and never tries again while that watcher lives (it only does on the watcher's next appearance). The
// item itself is exported all the same once the library's connection arrives. So, until the library
// says it is connected, this asks every second whether the item answers on the bus and, once it does,
// registers it with the watcher on the library's behalf. Watchers key items by sender and path, so a
// registration that crosses the library's own late one is harmless.

#include <gio/gio.h>

#include <string>

#include "platform/linux/glib/glib_ptr.hpp"

namespace velto::gtk {

class ItemRegistration {
public:
    // bus: the shared session connection the library exports the item on; item_path: its object path.
    ItemRegistration(glib::ObjectPtr<GDBusConnection> bus, std::string item_path);
    ~ItemRegistration();
    ItemRegistration(const ItemRegistration&) = delete;
    ItemRegistration& operator=(const ItemRegistration&) = delete;

    // The library's own word: registered with the watcher (true) or lost it (false).
    void library_connected(bool connected);
    // A watcher (re)appeared: check again until the item is registered.
    void watch();

private:
    static gboolean on_tick(gpointer self);
    static void on_item_answer(GObject* source, GAsyncResult* result, gpointer self);
    static void on_registered(GObject* source, GAsyncResult* result, gpointer self);
    void stop();

    glib::ObjectPtr<GDBusConnection> bus_;
    std::string item_path_;
    glib::ObjectPtr<GCancellable> cancellable_{g_cancellable_new()};
    guint tick_ = 0;
    bool asking_ = false;
    bool connected_ = false;
    bool warned_ = false;  // a refusal is said once
};

}  // namespace velto::gtk
