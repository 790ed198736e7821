// One GtkWindow per window: its creation, its signals and the window
// methods of the back end.
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "gtk_backend.hpp"
#include "gtk_browser_keys.hpp"
#include "gtk_geometry.hpp"
#include "gtk_theme.hpp"
#include "gtk_webview.hpp"

namespace mistlane::shell::gtk {

// What a timeout or idle of a window carries: the window's id, never a
// pointer to it or its widgets, which may be gone when it runs.
struct window_ref {
    gtk_backend* owner;
    window_id id;
};

void report_window_event(gtk_window& w, const window_event& reported) {
    if (auto passed = w.reports.pass(reported)) w.owner->events().window_event(w.id, *passed);
}

guint add_window_timeout(gtk_window& w, guint delay_ms, GSourceFunc callback) {
    return g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms, callback, new window_ref{w.owner, w.id},
                              [](gpointer p) { delete static_cast<window_ref*>(p); });
}

guint add_window_idle(gtk_window& w, GSourceFunc callback) {
    return g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, callback, new window_ref{w.owner, w.id},
                           [](gpointer p) { delete static_cast<window_ref*>(p); });
}

gtk_window* window_of(gpointer data) {
    const auto* ref = static_cast<const window_ref*>(data);
    gtk_window* w = ref->owner->find(ref->id);
    return w != nullptr && !w->destroyed ? w : nullptr;
}

namespace {

// "rgba(r,g,b,a)" for GTK's CSS. The alpha is written with std::to_chars:
// printf's %f follows the locale gtk_init sets from the environment, and a
// decimal comma ("1,0000") is not CSS.
std::string css_colour(rgba c) {
    char alpha[16];
    const auto written = std::to_chars(alpha, alpha + sizeof alpha, c.a / 255.0, std::chars_format::fixed, 4);
    return "rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::string(alpha, written.ptr) + ")";
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    report_window_event(*w, close_requested{});
    // Nothing in the shell keeps a window open: let GTK destroy it.
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    w->owner->window_gone(*w);
}

// The event carries the client area's new size and, for a toplevel, its
// origin on the root window (GDK translates the X server's coordinates),
// both in application (logical) pixels. On Wayland the position is unknown
// and stays 0, 0.
gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    report_window_event(*w, resized{logical_size{static_cast<std::uint32_t>(std::max(0, event->width)),
                                                 static_cast<std::uint32_t>(std::max(0, event->height))}});
    report_window_event(*w, moved{event->x, event->y});
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    report_window_event(*w, focus_changed{true});
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    report_window_event(*w, focus_changed{false});
    return FALSE;
}

void on_scale(GObject* object, GParamSpec*, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(object));
    report_window_event(*w, scale_factor_changed{scale});
}

}  // namespace

result<std::unique_ptr<gtk_window>> build_native_window(gtk_backend& owner, WebKitWebContext* context,
                                                        const native_window_spec& spec) {
    auto w = std::make_unique<gtk_window>();
    w->owner = &owner;
    w->id = spec.id;
    w->initial_address = spec.initial_address;
    if (auto t = theme_source::instance().current()) w->reports = window_event_filter(*t);

    build_web_view(*w, context, spec);
    auto* view = WEBKIT_WEB_VIEW(w->webview.get());

    // GTK keeps the reference of a new toplevel for itself (its list of
    // toplevels, dropped at destroy): ours is an extra one.
    w->window = ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    auto* window = GTK_WINDOW(w->window.get());
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_decorated(window, spec.decorations ? TRUE : FALSE);
    gtk_window_set_resizable(window, spec.resizable ? TRUE : FALSE);
    if (!spec.listed_in_taskbar) {
        gtk_window_set_skip_taskbar_hint(window, TRUE);
        gtk_window_set_skip_pager_hint(window, TRUE);
    }
    if (spec.resizable) {
        gtk_window_set_default_size(window, static_cast<int>(spec.inner_size.width),
                                    static_cast<int>(spec.inner_size.height));
    } else {
        // A window that cannot be resized takes its child's size request as
        // its size; GTK 3 ignores the default size for it.
        gtk_widget_set_size_request(w->webview.get(), static_cast<int>(spec.inner_size.width),
                                    static_cast<int>(spec.inner_size.height));
    }
    if (spec.min_inner_size) {
        GdkGeometry geometry{};
        geometry.min_width = static_cast<int>(spec.min_inner_size->width);
        geometry.min_height = static_cast<int>(spec.min_inner_size->height);
        gtk_window_set_geometry_hints(window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    if (spec.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(w->webview.get());
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen); visual != nullptr) {
            gtk_widget_set_visual(w->window.get(), visual);
        }
        gtk_widget_set_app_paintable(w->window.get(), TRUE);
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    if (spec.centred) {
        centre(window, spec.inner_size);
    }
    place_web_view(*w);
    gtk_widget_show(w->webview.get());

    auto* raw = w.get();
    w->window_handlers.connect(window, "delete-event", on_delete, raw);
    w->window_handlers.connect(window, "destroy", on_destroy, raw);
    w->window_handlers.connect(window, "configure-event", on_configure, raw);
    w->window_handlers.connect(window, "focus-in-event", on_focus_in, raw);
    w->window_handlers.connect(window, "focus-out-event", on_focus_out, raw);
    w->window_handlers.connect(window, "notify::scale-factor", on_scale, raw);
    connect_web_view(*w, spec);

    if (spec.visible) {
        gtk_widget_show(w->webview.get());
        gtk_widget_show(w->window.get());
    } else {
        // Realise without mapping: the web view gets its native surface now,
        // so it lays out at the final size before it is shown.
        gtk_widget_realize(w->window.get());
        render_while_hidden(*w);
    }
    return w;
}

void cancel_delayed_work(gtk_window& w) {
    for (guint* source :
         {&w.first_load_source, &w.crash_reload_source, &w.permission_source, &w.retry_source, &w.print_source}) {
        if (*source != 0) g_source_remove(*source);
        *source = 0;
    }
    w.finishing.reset();  // removes its bound; a late reply of the frame finds nothing to report
}

void disconnect_window(gtk_window& w) {
    w.window_handlers.disconnect_all();
    w.handlers.disconnect_all();
    w.content_handlers.disconnect_all();
    w.finder_handlers.disconnect_all();
    w.network_handlers.disconnect_all();
    if (w.webview) g_object_set_data(G_OBJECT(w.webview.get()), window_key, nullptr);
}

result<void> gtk_backend::create_window(const native_window_spec& spec) {
    if (m_events == nullptr) {
        return fail("the GTK back end was not initialised");
    }
    if (m_windows.count(spec.id) != 0) {
        return fail("a window with id " + std::to_string(spec.id) + " already exists");
    }
    if (auto env = ensure_environment(); !env) {
        return env;
    }
    return build_native_window(*this, m_env->context(), spec).transform([this](std::unique_ptr<gtk_window> built) {
        auto& w = *m_windows.emplace(built->id, std::move(built)).first->second;
        w.theme_token = theme_source::instance().subscribe([this, id = w.id](theme t) {
            if (auto* win = find(id); win != nullptr && !win->destroyed) report_window_event(*win, theme_changed{t});
        });
        w.theme_subscribed = true;
        // The first load starts from the loop once create_window has returned, so
        // the core's first background colour is in place before anything paints.
        start_first_load(w);
    });
}

gtk_window* gtk_backend::find(window_id id) noexcept {
    auto it = m_windows.find(id);
    return it == m_windows.end() ? nullptr : it->second.get();
}

gtk_window* gtk_backend::find(WebKitWebView* view) noexcept {
    for (auto& [id, w] : m_windows) {
        if (!w->destroyed && GTK_WIDGET(view) == w->webview.get()) {
            return w.get();
        }
    }
    return nullptr;
}

void gtk_backend::window_gone(gtk_window& w) {
    if (w.destroyed) {
        return;
    }
    w.destroyed = true;
    cancel_delayed_work(w);
    disconnect_window(w);
    if (w.theme_subscribed) {
        theme_source::instance().unsubscribe(w.theme_token);
        w.theme_subscribed = false;
    }
    const window_id id = w.id;
    // The record goes once the signal emission is over; the core may quit
    // the loop from window_destroyed, and the destructor then drops it.
    post([this, id] { drop_window(id); });
    m_events->window_destroyed(id);
}

void gtk_backend::drop_window(window_id id) {
    auto it = m_windows.find(id);
    if (it != m_windows.end() && it->second->destroyed) {
        m_windows.erase(it);
    }
}

result<void> gtk_backend::show(window_id id) {
    return with_window(id, [](gtk_window& w) -> result<void> {
        gtk_widget_show(w.window.get());
        return {};
    });
}

result<void> gtk_backend::focus(window_id id) {
    return with_window(id, [](gtk_window& w) -> result<void> {
        guint32 time = gtk_get_current_event_time();
        gtk_window_present_with_time(GTK_WINDOW(w.window.get()), time != 0 ? time : GDK_CURRENT_TIME);
        gtk_widget_grab_focus(w.webview.get());
        return {};
    });
}

result<void> gtk_backend::close(window_id id) {
    return with_window(id, [](gtk_window& w) -> result<void> {
        // As the window manager's close button does: delete-event, then destroy
        // unless a handler keeps the window.
        gtk_window_close(GTK_WINDOW(w.window.get()));
        return {};
    });
}

result<theme> gtk_backend::current_theme(window_id id) {
    return with_window(id, [](gtk_window&) -> result<theme> { return theme_source::instance().current(); });
}

result<void> gtk_backend::set_window_background(window_id id, rgba colour) {
    return with_window(id, [&](gtk_window& w) -> result<void> {
        // A provider per window, on the window's own style context, so the colour
        // applies to this window only and replaces the previous one.
        auto* widget = w.window.get();
        auto* old = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(widget), "mistlane-bg"));
        auto* context = gtk_widget_get_style_context(widget);
        if (old != nullptr) {
            gtk_style_context_remove_provider(context, GTK_STYLE_PROVIDER(old));
        }
        auto provider = adopt(gtk_css_provider_new());
        const std::string css = "window { background-color: " + css_colour(colour) + "; background-image: none; }";
        gerror_ptr err;
        if (!gtk_css_provider_load_from_data(provider.get(), css.c_str(), -1, err.out())) {
            return fail(std::string("could not load the window style: ") + (err ? err->message : ""));
        }
        gtk_style_context_add_provider(context, GTK_STYLE_PROVIDER(provider.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        // The window keeps the provider alive through its data slot.
        g_object_set_data_full(G_OBJECT(widget), "mistlane-bg", provider.release(), g_object_unref);
        gtk_widget_queue_draw(widget);
        return {};
    });
}

result<window_facts> gtk_backend::facts(window_id id) {
    return with_window(id, [](gtk_window& w) -> result<window_facts> { return read_window_facts(w); });
}

result<void> gtk_backend::toggle_maximize(window_id id) {
    return with_window(id, [](gtk_window& w) -> result<void> { return toggle_maximized(w); });
}

}  // namespace mistlane::shell::gtk
