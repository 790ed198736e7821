#include "gtk_notifications.hpp"

#include <gio/gio.h>

#include <cstdint>
#include <map>
#include <string>

#include "g_ref_ptr.hpp"

namespace mistlane::shell::gtk {

namespace {

constexpr const char* bus_name = "org.freedesktop.Notifications";
constexpr const char* object_path = "/org/freedesktop/Notifications";
constexpr const char* interface_name = "org.freedesktop.Notifications";

// The notifications the service shows now, by the id it gave them; each
// holds its WebKitNotification. One per process, on the event-loop thread.
struct service_state {
    gobject_ptr<GDBusConnection> bus;
    guint action_signal = 0;
    guint closed_signal = 0;
    std::map<std::uint32_t, gobject_ptr<WebKitNotification>> shown;
};

service_state& state() {
    static service_state st;
    return st;
}

// The service's signals: the default action is the page's click, a closed
// notification is closed for the page as well.
void on_service_signal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal,
                       GVariant* parameters, gpointer) {
    auto& st = state();
    if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
        guint32 id = 0;
        const gchar* action = nullptr;
        g_variant_get(parameters, "(u&s)", &id, &action);
        if (auto it = st.shown.find(id); it != st.shown.end() && g_strcmp0(action, "default") == 0) {
            webkit_notification_clicked(it->second.get());
        }
    } else if (g_strcmp0(signal, "NotificationClosed") == 0 &&
               g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
        guint32 id = 0;
        guint32 reason = 0;
        g_variant_get(parameters, "(uu)", &id, &reason);
        if (auto it = st.shown.find(id); it != st.shown.end()) {
            auto notification = std::move(it->second);
            st.shown.erase(it);
            webkit_notification_close(notification.get());
        }
    }
}

// The session bus, connected on first use and again after it was lost.
GDBusConnection* session_bus() {
    auto& st = state();
    if (st.bus && g_dbus_connection_is_closed(st.bus.get())) {
        g_dbus_connection_signal_unsubscribe(st.bus.get(), st.action_signal);
        g_dbus_connection_signal_unsubscribe(st.bus.get(), st.closed_signal);
        st.bus.reset();
        st.shown.clear();
    }
    if (!st.bus) {
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (bus == nullptr) return nullptr;
        st.bus = adopt(bus);
        // Subscribed by name, not by the owner of the moment: a service that
        // starts later sends them too.
        st.action_signal = g_dbus_connection_signal_subscribe(bus, bus_name, interface_name, "ActionInvoked",
                                                              object_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                              on_service_signal, nullptr, nullptr);
        st.closed_signal = g_dbus_connection_signal_subscribe(bus, bus_name, interface_name, "NotificationClosed",
                                                              object_path, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                              on_service_signal, nullptr, nullptr);
    }
    return st.bus.get();
}

// Set on a notification closed before the service gave it its id.
constexpr const char* closed_early_key = "mistlane-closed-early";

// The page (or WebKit, when the page goes) closed it: the service closes it;
// one closed while the calls are on their way is closed once it has its id.
void on_closed_by_page(WebKitNotification* notification, gpointer) {
    auto& st = state();
    g_object_set_data(G_OBJECT(notification), closed_early_key, GINT_TO_POINTER(1));
    for (auto it = st.shown.begin(); it != st.shown.end(); ++it) {
        if (it->second.get() == notification) {
            const std::uint32_t id = it->first;
            st.shown.erase(it);
            if (st.bus) {
                g_dbus_connection_call(st.bus.get(), bus_name, object_path, interface_name, "CloseNotification",
                                       g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                                       nullptr);
            }
            return;
        }
    }
}

void on_notify_reply(GObject* source, GAsyncResult* result, gpointer data) {
    // The notification, held for the call.
    auto notification = adopt(static_cast<WebKitNotification*>(data));
    GError* raw_error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &raw_error);
    if (reply == nullptr) {
        // No service now (or it failed): the page learns the notification is
        // gone; the next one asks the bus again.
        g_clear_error(&raw_error);
        webkit_notification_close(notification.get());
        return;
    }
    guint32 id = 0;
    g_variant_get(reply, "(u)", &id);
    g_variant_unref(reply);
    if (g_object_get_data(G_OBJECT(notification.get()), closed_early_key) != nullptr) {
        g_dbus_connection_call(G_DBUS_CONNECTION(source), bus_name, object_path, interface_name, "CloseNotification",
                               g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                               nullptr);
        return;
    }
    state().shown[id] = std::move(notification);
}

// Whether the service reads the body as markup (its "body-markup"
// capability): a page's text is plain text, so it is escaped for such a
// service, and its "<a href>", "<img>" or "&" read as the page wrote them.
bool reads_body_markup(GVariant* capabilities) {
    if (capabilities == nullptr || !g_variant_is_of_type(capabilities, G_VARIANT_TYPE("(as)"))) return false;
    GVariantIter* iter = nullptr;
    g_variant_get(capabilities, "(as)", &iter);
    bool markup = false;
    const gchar* capability = nullptr;
    while (g_variant_iter_loop(iter, "&s", &capability)) {
        if (g_strcmp0(capability, "body-markup") == 0) markup = true;
    }
    g_variant_iter_free(iter);
    return markup;
}

void on_capabilities_reply(GObject* source, GAsyncResult* result, gpointer data) {
    // The notification, held for the calls.
    auto notification = adopt(static_cast<WebKitNotification*>(data));
    auto* bus = G_DBUS_CONNECTION(source);
    GError* raw_error = nullptr;
    GVariant* capabilities = g_dbus_connection_call_finish(bus, result, &raw_error);
    if (capabilities == nullptr) {
        // No service now (or it failed): the page learns the notification is
        // gone; the next one asks the bus again.
        g_clear_error(&raw_error);
        webkit_notification_close(notification.get());
        return;
    }
    const bool markup = reads_body_markup(capabilities);
    g_variant_unref(capabilities);

    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    // The default action: a click on the notification.
    g_variant_builder_add(&actions, "s", "default");
    g_variant_builder_add(&actions, "s", "Open");
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    // The desktop names the sender and finds its icon by its desktop entry,
    // whose name is the program name.
    if (const gchar* program = g_get_prgname()) {
        g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(program));
    }
    const gchar* app_name = g_get_application_name();
    const gchar* title = webkit_notification_get_title(notification.get());
    const gchar* page_body = webkit_notification_get_body(notification.get());
    gchar* body = markup ? g_markup_escape_text(page_body != nullptr ? page_body : "", -1)
                         : g_strdup(page_body != nullptr ? page_body : "");
    g_dbus_connection_call(bus, bus_name, object_path, interface_name, "Notify",
                           g_variant_new("(susssasa{sv}i)", app_name != nullptr ? app_name : "", 0u, "",
                                         title != nullptr ? title : "", body, &actions, &hints, -1),
                           G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_notify_reply,
                           notification.release());
    g_free(body);
}

gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification, gpointer) {
    GDBusConnection* bus = session_bus();
    if (bus == nullptr) {
        webkit_notification_close(notification);
        return TRUE;
    }
    g_signal_connect(notification, "closed", G_CALLBACK(on_closed_by_page), nullptr);
    // The service's capabilities first, asked each time: the service of
    // the moment may not be the one of the last notification.
    g_dbus_connection_call(bus, bus_name, object_path, interface_name, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, on_capabilities_reply,
                           g_object_ref(notification));
    return TRUE;  // WebKit's own service never runs
}

}  // namespace

void attach_notifications(WebKitWebView* view) {
    g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), nullptr);
}

}  // namespace mistlane::shell::gtk
