// Signal handlers owned by the record that connected them: a holder
// disconnects its handlers together, when asked or when it goes, so no
// handler id is kept and removed elsewhere. The handler's own type is kept
// up to the one cast GLib needs, and its last parameter must be the data
// pointer it is given.
#pragma once

#include <glib-object.h>

#include <list>
#include <tuple>
#include <type_traits>

namespace mistlane::shell::gtk {

class signal_connections {
public:
    signal_connections() = default;
    signal_connections(const signal_connections&) = delete;
    signal_connections& operator=(const signal_connections&) = delete;
    ~signal_connections() { disconnect_all(); }

    // Connects `handler` to `signal` of `instance` with `data` (freed by
    // `destroy_data`, when given, once the handler is disconnected).
    template <class R, class First, class... Rest>
    void connect(gpointer instance, const char* signal, R (*handler)(First, Rest...), gpointer data,
                 GClosureNotify destroy_data = nullptr, GConnectFlags flags = GConnectFlags{}) {
        static_assert(sizeof...(Rest) > 0, "a handler takes its instance and its data");
        static_assert(std::is_same_v<std::tuple_element_t<sizeof...(Rest) - 1, std::tuple<Rest...>>, gpointer>,
                      "a handler's last parameter is its data pointer");
        static_assert(std::is_pointer_v<First>, "a handler's first parameter is its instance");
        const gulong id = g_signal_connect_data(instance, signal, reinterpret_cast<GCallback>(handler), data,
                                                destroy_data, flags);
        if (id == 0) return;
        auto& e = m_entries.emplace_back();
        e.id = id;
        g_weak_ref_init(&e.instance, instance);
    }

    // Disconnects every handler whose instance is still there.
    void disconnect_all() {
        for (auto& e : m_entries) {
            if (gpointer instance = g_weak_ref_get(&e.instance)) {
                if (g_signal_handler_is_connected(instance, e.id)) g_signal_handler_disconnect(instance, e.id);
                g_object_unref(instance);
            }
            g_weak_ref_clear(&e.instance);
        }
        m_entries.clear();
    }

private:
    struct entry {
        GWeakRef instance{};
        gulong id = 0;
    };
    // A list: GLib keeps the address of each GWeakRef, so entries never move.
    std::list<entry> m_entries;
};

}  // namespace mistlane::shell::gtk
