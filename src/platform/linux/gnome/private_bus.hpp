#pragma once
// A connection of its own to the session bus, with a main context of its own for the signals it
// subscribes to: what a session creates on it ends when it closes, even when this process dies, and
// its signals run only when its owner pumps them. The process survives the bus going away.

#include <gio/gio.h>
#include <gio/gunixfdlist.h>

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "platform/linux/glib/glib_ptr.hpp"

namespace velto::platform::gnome {

// The connection alone, for a probe that asks and closes.
Sentence<glib::ObjectPtr<GDBusConnection>> open_private_session_bus();

// The remote side's message of a D-Bus error, without its error name.
std::string dbus_error_message(GError* error);

class PrivateBus {
public:
    // `speaker` names the other side in a refused call's sentence ("桌面", "桌面门户").
    static Sentence<PrivateBus> open(std::string speaker);

    PrivateBus(PrivateBus&& other) noexcept;
    PrivateBus& operator=(PrivateBus&&) = delete;
    PrivateBus(const PrivateBus&) = delete;
    // Drops the subscriptions, closes the connection and discards the signals still queued.
    ~PrivateBus();

    GDBusConnection* connection() const { return bus_.get(); }
    // The connection's unique name on the bus (":1.42").
    std::string unique_name() const;

    // Calls a method and waits for its answer; a refusal is the user's sentence naming the method.
    // With `out_fds`, the file descriptors of the answer come back there.
    Sentence<glib::VariantPtr> call(const char* destination, const std::string& path, const char* iface,
                                    const char* method, GVariant* parameters, GUnixFDList** out_fds = nullptr);

    // Sends a call without asking for its answer: what is sent next on this connection follows it at
    // once, and the peer handles both in the order sent. A refusal of it is not heard of.
    void post(const char* destination, const std::string& path, const char* iface, const char* method,
              GVariant* parameters);

    // A refused call: the user's sentence, and the D-Bus error's name, for a caller that answers some
    // refusals otherwise (a busy peer asked again).
    struct Refusal {
        std::string sentence;
        std::string error_name;
    };
    std::expected<glib::VariantPtr, Refusal> try_call(const char* destination, const std::string& path,
                                                      const char* iface, const char* method, GVariant* parameters,
                                                      GUnixFDList** out_fds = nullptr);

    // Delivers the signal to `callback` when pump() runs; the id is for unsubscribe().
    guint subscribe(const char* sender, const char* iface, const char* member, const std::string& path,
                    GDBusSignalCallback callback, gpointer data);
    void unsubscribe(guint id);

    // Runs the signals for the given time, or until `done` holds.
    void pump(std::chrono::milliseconds limit, const std::function<bool()>& done = {});
    // Makes a pump running on another thread look at its `done` at once.
    void wake() { g_main_context_wakeup(context_); }

private:
    PrivateBus(glib::ObjectPtr<GDBusConnection> bus, std::string speaker);

    GMainContext* context_ = nullptr;
    glib::ObjectPtr<GDBusConnection> bus_;
    std::string speaker_;
    std::vector<guint> subscriptions_;
};

}  // namespace velto::platform::gnome
