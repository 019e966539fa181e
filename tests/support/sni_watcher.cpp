#include "sni_watcher.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace velto::testing {

namespace {

constexpr const char* watcher_xml = R"(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

}  // namespace

struct SniWatcher::Impl {
    GMainContext* context = g_main_context_new();
    GMainLoop* loop = g_main_loop_new(context, FALSE);
    GDBusConnection* connection = nullptr;
    GDBusNodeInfo* node = nullptr;
    guint owner = 0;
    guint registration = 0;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<std::string> items;
    bool name_acquired = false;
    bool host_registered = true;

    static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
                        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer user_data) {
        auto* self = static_cast<Impl*>(user_data);
        const gchar* service = nullptr;
        g_variant_get(parameters, "(&s)", &service);
        if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            // Items register either a bus name or an object path on their own connection.
            std::string entry = service[0] == '/' ? std::string(sender) + service : std::string(service);
            if (entry.find('/') == std::string::npos) entry += "/StatusNotifierItem";
            // As panels' watchers do, an item registered twice is listed once.
            std::lock_guard lock(self->mutex);
            if (std::ranges::find(self->items, entry) == self->items.end()) self->items.push_back(entry);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
    }

    static GVariant* on_get(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* property, GError**,
                            gpointer user_data) {
        auto* self = static_cast<Impl*>(user_data);
        if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
            return g_variant_new_boolean(self->host_registered);
        if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
        std::lock_guard lock(self->mutex);
        for (const auto& item : self->items) g_variant_builder_add(&builder, "s", item.c_str());
        return g_variant_builder_end(&builder);
    }

    // The (bus name, object path) of the first item.
    std::optional<std::pair<std::string, std::string>> first_item() const {
        std::lock_guard lock(mutex);
        if (items.empty()) return std::nullopt;
        const std::string& entry = items.front();
        auto slash = entry.find('/');
        return std::make_pair(entry.substr(0, slash), entry.substr(slash));
    }

    GVariant* call(const std::string& bus, const std::string& path, const char* interface, const char* method,
                   GVariant* args) {
        return g_dbus_connection_call_sync(connection, bus.c_str(), path.c_str(), interface, method, args, nullptr,
                                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    }

    std::optional<std::string> item_property(const char* name) {
        auto item = first_item();
        if (!item) return std::nullopt;
        GVariant* reply = call(item->first, item->second, "org.freedesktop.DBus.Properties", "Get",
                               g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
        if (reply == nullptr) return std::nullopt;
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                                   g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                               ? g_variant_get_string(value, nullptr)
                               : "";
        g_variant_unref(value);
        g_variant_unref(reply);
        return text;
    }

    struct Entry {
        int id;
        std::string label;
    };
    std::optional<std::vector<Entry>> menu_entries() {
        auto item = first_item();
        auto menu_path = item_property("Menu");
        if (!item || !menu_path) return std::nullopt;
        GVariant* reply = call(item->first, *menu_path, "com.canonical.dbusmenu", "GetLayout",
                               g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
        if (reply == nullptr) return std::nullopt;
        std::vector<Entry> entries;
        GVariant* layout = g_variant_get_child_value(reply, 1);
        GVariant* children = g_variant_get_child_value(layout, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            gint32 id = 0;
            GVariant* props = nullptr;
            GVariant* grandchildren = nullptr;
            g_variant_get(child, "(i@a{sv}@av)", &id, &props, &grandchildren);
            const gchar* label = nullptr;
            const gchar* type = nullptr;
            g_variant_lookup(props, "label", "&s", &label);
            g_variant_lookup(props, "type", "&s", &type);
            entries.push_back(
                {id, g_strcmp0(type, "separator") == 0 ? std::string("-") : std::string(label ? label : "")});
            g_variant_unref(props);
            g_variant_unref(grandchildren);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(layout);
        g_variant_unref(reply);
        return entries;
    }
};

SniWatcher::SniWatcher(bool host_registered) : impl_(std::make_unique<Impl>()) {
    impl_->host_registered = host_registered;
    Impl* impl = impl_.get();
    // A private connection: the shared one would stay bound to the first test's bus.
    impl->connection = g_dbus_connection_new_for_address_sync(
        g_getenv("DBUS_SESSION_BUS_ADDRESS"),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
    impl->node = g_dbus_node_info_new_for_xml(watcher_xml, nullptr);
    static const GDBusInterfaceVTable vtable = {&Impl::on_call, &Impl::on_get, nullptr, {}};
    g_main_context_push_thread_default(impl->context);
    impl->registration = g_dbus_connection_register_object(impl->connection, "/StatusNotifierWatcher",
                                                           impl->node->interfaces[0], &vtable, impl, nullptr, nullptr);
    impl->owner = g_bus_own_name_on_connection(
        impl->connection, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, gpointer data) {
            auto* self = static_cast<Impl*>(data);
            std::lock_guard lock(self->mutex);
            self->name_acquired = true;
        },
        nullptr, impl, nullptr);
    g_main_context_pop_thread_default(impl->context);
    impl->thread = std::thread([impl] {
        g_main_context_push_thread_default(impl->context);
        g_main_loop_run(impl->loop);
        g_main_context_pop_thread_default(impl->context);
    });
    for (int i = 0; i < 200; ++i) {
        {
            std::lock_guard lock(impl->mutex);
            if (impl->name_acquired) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

SniWatcher::~SniWatcher() {
    g_main_loop_quit(impl_->loop);
    impl_->thread.join();
    g_bus_unown_name(impl_->owner);
    g_dbus_connection_unregister_object(impl_->connection, impl_->registration);
    g_dbus_node_info_unref(impl_->node);
    g_dbus_connection_close_sync(impl_->connection, nullptr, nullptr);
    g_object_unref(impl_->connection);
    g_main_loop_unref(impl_->loop);
    g_main_context_unref(impl_->context);
}

std::vector<std::string> SniWatcher::items() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->items;
}

std::optional<std::vector<std::string>> SniWatcher::menu_labels() {
    auto entries = impl_->menu_entries();
    if (!entries) return std::nullopt;
    std::vector<std::string> labels;
    for (const auto& e : *entries) labels.push_back(e.label);
    return labels;
}

std::optional<std::string> SniWatcher::item_title() {
    return impl_->item_property("Title");
}

std::optional<std::string> SniWatcher::item_icon_name() {
    return impl_->item_property("IconName");
}

bool SniWatcher::click(const std::string& label) {
    auto entries = impl_->menu_entries();
    auto item = impl_->first_item();
    auto menu_path = impl_->item_property("Menu");
    if (!entries || !item || !menu_path) return false;
    for (const auto& e : *entries) {
        if (e.label != label) continue;
        GVariant* reply = impl_->call(item->first, *menu_path, "com.canonical.dbusmenu", "Event",
                                      g_variant_new("(isvu)", e.id, "clicked", g_variant_new_int32(0), 0u));
        if (reply == nullptr) return false;
        g_variant_unref(reply);
        return true;
    }
    return false;
}

}  // namespace velto::testing
