#include "gtk_theme.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "g_ref_ptr.hpp"
#include "gtk_signals.hpp"

namespace mistlane::shell::gtk {

namespace {

constexpr const char* portal_name = "org.freedesktop.portal.Desktop";
constexpr const char* portal_path = "/org/freedesktop/portal/desktop";
constexpr const char* settings_iface = "org.freedesktop.portal.Settings";
constexpr const char* appearance_ns = "org.freedesktop.appearance";
constexpr const char* color_scheme_key = "color-scheme";
// The portal answers within milliseconds when it runs; a bus without one
// answers "name has no owner" at once. The limit only bounds a hung portal,
// and nothing waits for it: the answer arrives on the loop.
constexpr int portal_timeout_ms = 2000;

bool ends_with_dark(std::string_view name) {
    constexpr std::string_view suffix = "-dark";
    if (name.size() < suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// GLib would start dbus-launch to autolaunch a session bus when none is
// named; the appearance is never worth that, so the portal is only asked
// when a bus is actually there.
bool session_bus_present() {
    const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (addr != nullptr && *addr != '\0') return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') return false;
    const std::string socket = std::string(runtime) + "/bus";
    return g_file_test(socket.c_str(), G_FILE_TEST_EXISTS) != FALSE;
}

// The value of color-scheme, unwrapping the extra variant level that the
// older Read method adds.
std::optional<std::uint32_t> color_scheme_of(GVariant* value) {
    auto v = ref(value);
    while (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_VARIANT)) {
        v = adopt(g_variant_get_variant(v.get()));
    }
    std::optional<std::uint32_t> out;
    if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_UINT32)) {
        out = g_variant_get_uint32(v.get());
    } else if (g_variant_is_of_type(v.get(), G_VARIANT_TYPE_INT32)) {
        const gint32 i = g_variant_get_int32(v.get());
        if (i >= 0) out = static_cast<std::uint32_t>(i);
    }
    return out;
}

}  // namespace

struct theme_source::state {
    GtkSettings* settings = nullptr;  // owned by GTK for the display's life
    signal_connections gtk_handlers;  // on `settings`

    gobject_ptr<GCancellable> cancellable;
    gobject_ptr<GDBusConnection> bus;
    guint setting_changed_sub = 0;

    std::optional<theme> portal;          // the portal's preference, when it has one
    bool overriding_prefer_dark = false;  // we set GTK's prefer-dark to the portal's value
    bool applying_override = false;       // our own notify while we set it
    std::optional<theme> last;            // last effective appearance reported

    std::uint64_t next_token = 1;
    std::vector<std::pair<std::uint64_t, std::function<void(theme)>>> subscribers;

    bool subscribed(std::uint64_t token) const {
        return std::any_of(subscribers.begin(), subscribers.end(), [token](const auto& s) { return s.first == token; });
    }

    std::optional<theme> from_gtk() const {
        if (settings == nullptr) return std::nullopt;
        gboolean prefer_dark = FALSE;
        gchar_ptr name;
        g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", name.out(),
                     nullptr);
        std::string theme_name = to_string(name.get());
        // GTK_THEME replaces the theme name for the whole process.
        if (const char* env = std::getenv("GTK_THEME"); env != nullptr && *env != '\0') {
            theme_name = env;
        }
        return theme_from_gtk(prefer_dark != FALSE, theme_name);
    }

    std::optional<theme> effective() const {
        if (portal) return portal;
        return from_gtk();
    }

    void emit_if_changed() {
        const std::optional<theme> now = effective();
        if (!now || now == last) return;
        last = now;
        // Copy: a subscriber may subscribe or unsubscribe while called. One
        // unsubscribed by an earlier call (its window gone) is skipped.
        auto subs = subscribers;
        for (auto& [token, fn] : subs) {
            if (subscribed(token)) fn(*now);
        }
    }

    // Keeps GTK's prefer-dark in step with the portal so that GTK's
    // widgets and WebKit's prefers-color-scheme match what we report.
    void apply_portal_to_gtk() {
        if (settings == nullptr) return;
        applying_override = true;
        if (portal) {
            g_object_set(settings, "gtk-application-prefer-dark-theme", *portal == theme::dark ? TRUE : FALSE, nullptr);
            overriding_prefer_dark = true;
        } else if (overriding_prefer_dark) {
            gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
            overriding_prefer_dark = false;
        }
        applying_override = false;
    }

    void set_portal(std::optional<theme> t) {
        portal = t;
        apply_portal_to_gtk();
        emit_if_changed();
    }

    // GTK has settings once a display is open; before that (or without
    // one) this is retried on each query.
    void connect_gtk() {
        if (settings != nullptr) return;
        settings = gtk_settings_get_default();
        if (settings == nullptr) return;
        gtk_handlers.connect(settings, "notify::gtk-application-prefer-dark-theme", &state::on_gtk_notify, this);
        gtk_handlers.connect(settings, "notify::gtk-theme-name", &state::on_gtk_notify, this);
        apply_portal_to_gtk();
    }

    static void on_gtk_notify(GObject*, GParamSpec*, gpointer self) {
        auto* st = static_cast<state*>(self);
        if (st->applying_override) return;
        st->emit_if_changed();
    }

    static void on_setting_changed(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
                                   GVariant* parameters, gpointer self) {
        const gchar* ns = nullptr;
        const gchar* key = nullptr;
        gvariant_ptr value;
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) return;
        g_variant_get(parameters, "(&s&sv)", &ns, &key, value.out());
        auto* st = static_cast<state*>(self);
        if (g_strcmp0(ns, appearance_ns) == 0 && g_strcmp0(key, color_scheme_key) == 0) {
            if (auto cs = color_scheme_of(value.get())) st->set_portal(theme_from_portal(*cs));
        }
    }

    void read_portal(bool legacy) {
        g_dbus_connection_call(bus.get(), portal_name, portal_path, settings_iface, legacy ? "Read" : "ReadOne",
                               g_variant_new("(ss)", appearance_ns, color_scheme_key), G_VARIANT_TYPE("(v)"),
                               G_DBUS_CALL_FLAGS_NONE, portal_timeout_ms, cancellable.get(),
                               legacy ? &on_read_legacy : &on_read_one, this);
    }

    static void handle_read(GObject* source, GAsyncResult* res, gpointer self, bool legacy) {
        gerror_ptr err;
        auto reply = adopt(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), res, err.out()));
        if (!reply) {
            // Cancelled: `self` may be gone already.
            const bool cancelled = g_error_matches(err.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED);
            const bool old_portal = g_error_matches(err.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD);
            if (!cancelled && !legacy && old_portal) static_cast<state*>(self)->read_portal(true);
            // No portal, no such setting, or a timeout: GTK's settings decide.
            return;
        }
        gvariant_ptr value;
        g_variant_get(reply.get(), "(v)", value.out());
        if (auto cs = color_scheme_of(value.get())) static_cast<state*>(self)->set_portal(theme_from_portal(*cs));
    }
    static void on_read_one(GObject* s, GAsyncResult* r, gpointer self) { handle_read(s, r, self, false); }
    static void on_read_legacy(GObject* s, GAsyncResult* r, gpointer self) { handle_read(s, r, self, true); }

    static void on_bus(GObject*, GAsyncResult* res, gpointer self) {
        gerror_ptr err;
        auto bus = adopt(g_bus_get_finish(res, err.out()));
        if (!bus) {
            return;  // no bus (or cancelled): GTK's settings decide
        }
        auto* st = static_cast<state*>(self);
        st->bus = std::move(bus);
        // Subscribe before reading so that a change between the two is not lost.
        st->setting_changed_sub = g_dbus_connection_signal_subscribe(
            st->bus.get(), portal_name, settings_iface, "SettingChanged", portal_path, appearance_ns,
            G_DBUS_SIGNAL_FLAGS_NONE, &on_setting_changed, st, nullptr);
        st->read_portal(false);
    }
};

theme_source::theme_source() : m_state(std::make_unique<state>()) {
    state& st = *m_state;
    st.connect_gtk();
    st.last = st.effective();
    if (session_bus_present()) {
        st.cancellable = adopt(g_cancellable_new());
        g_bus_get(G_BUS_TYPE_SESSION, st.cancellable.get(), &state::on_bus, &st);
    }
}

theme_source::~theme_source() {
    state& st = *m_state;
    if (st.cancellable) {
        g_cancellable_cancel(st.cancellable.get());
        st.cancellable.reset();
    }
    if (st.bus) {
        if (st.setting_changed_sub != 0) {
            g_dbus_connection_signal_unsubscribe(st.bus.get(), st.setting_changed_sub);
        }
        st.bus.reset();
    }
    st.gtk_handlers.disconnect_all();
}

theme_source& theme_source::instance() {
    // Never destroyed: GTK and GDBus callbacks may still arrive while the
    // process exits, and the settings object lives as long as the display.
    static theme_source* source = new theme_source();
    return *source;
}

result<theme> theme_source::current() {
    m_state->connect_gtk();
    if (auto t = m_state->effective()) return *t;
    return fail("GTK has no settings (no display)");
}

std::uint64_t theme_source::subscribe(std::function<void(theme)> on_change) {
    const std::uint64_t token = m_state->next_token++;
    m_state->subscribers.emplace_back(token, std::move(on_change));
    return token;
}

void theme_source::unsubscribe(std::uint64_t token) {
    auto& subs = m_state->subscribers;
    subs.erase(std::remove_if(subs.begin(), subs.end(), [token](const auto& s) { return s.first == token; }),
               subs.end());
}

std::optional<theme> theme_from_portal(std::uint32_t color_scheme) noexcept {
    switch (color_scheme) {
    case 1: return theme::dark;
    case 2: return theme::light;
    default: return std::nullopt;
    }
}

theme theme_from_gtk(bool prefer_dark, std::string_view theme_name) noexcept {
    if (prefer_dark) return theme::dark;
    // "Name:dark" is the GTK_THEME form of a theme's dark variant.
    if (const auto colon = theme_name.rfind(':'); colon != std::string_view::npos) {
        const std::string_view variant = theme_name.substr(colon + 1);
        if (variant == "dark") return theme::dark;
        theme_name = theme_name.substr(0, colon);
    }
    return ends_with_dark(theme_name) ? theme::dark : theme::light;
}

}  // namespace mistlane::shell::gtk
