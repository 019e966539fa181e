#pragma once
// A signal handler whose data lives exactly as long as the connection.

#include <glib-object.h>

namespace velto::gtk {

// Connects a handler whose data is owned by the connection and deleted with it.
template <class Data>
void connect_owned(gpointer instance, const char* signal, GCallback callback, Data* data) {
    g_signal_connect_data(
        instance, signal, callback, data, [](gpointer d, GClosure*) { delete static_cast<Data*>(d); },
        GConnectFlags(0));
}

}  // namespace velto::gtk
