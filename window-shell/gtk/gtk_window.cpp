// One GtkWindow holding one WebKitWebView: creation, geometry, signals.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "gtk_backend.hpp"
#include "gtk_dialogs.hpp"
#include "gtk_navigation.hpp"
#include "gtk_permissions.hpp"
#include "gtk_settings.hpp"

namespace mistlane::shell::gtk {

// What a timeout or idle of a window carries: the window's id, never a
// pointer to it or its widgets, which may be gone when it runs.
struct window_ref {
    gtk_backend* owner;
    window_id id;
};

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

std::uint64_t monotonic_ms() { return static_cast<std::uint64_t>(g_get_monotonic_time() / 1000); }

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    w->owner->events().window_event(w->id, shell::window_event{close_requested{}});
    // Nothing in the shell keeps a window open: let GTK destroy it.
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    w->owner->window_gone(*w);
}

gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    int width = 0, height = 0, x = 0, y = 0;
    gtk_window_get_size(GTK_WINDOW(widget), &width, &height);
    gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
    auto& events = w->owner->events();
    if (width != w->last_width || height != w->last_height) {
        w->last_width = width;
        w->last_height = height;
        events.window_event(w->id, shell::window_event{resized{logical_size{static_cast<std::uint32_t>(width),
                                                                            static_cast<std::uint32_t>(height)}}});
    }
    if (x != w->last_x || y != w->last_y) {
        w->last_x = x;
        w->last_y = y;
        events.window_event(w->id, shell::window_event{moved{x, y}});
    }
    return FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    w->owner->events().window_event(w->id, shell::window_event{focus_changed{true}});
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEventFocus*, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    w->owner->events().window_event(w->id, shell::window_event{focus_changed{false}});
    return FALSE;
}

void on_scale(GObject* object, GParamSpec*, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    const double scale = gtk_widget_get_scale_factor(GTK_WIDGET(object));
    w->owner->events().window_event(w->id, shell::window_event{scale_factor_changed{scale}});
}

// The gtk_window of a web view, for callbacks that may come after the
// window is gone (disconnect_window clears it).
constexpr const char* window_key = "mistlane-window";

// How long a hidden window's finished load waits for its frame at most: the
// first frame of a heavy page takes a few hundred milliseconds to paint in
// software; a page that paints nothing (a busy script) is revealed anyway.
constexpr guint frame_wait_bound_ms = 1000;

// A frame has been painted once a task queued from an animation-frame
// callback runs: the callback runs at the start of a rendering update, and
// the task after that update, which has painted the frame and sent it to
// this process; the reply arrives after the frame. Both scripts run in the
// shell's own script world, where the page can neither replace these
// functions nor see or set the mark.
//
// At document start: marks the document once its parsed content (as of
// DOMContentLoaded) has been painted. A page whose load finishes long after
// that (pictures, late scripts) is then reported at once, with no frame to
// wait for.
constexpr const char* content_painted_js =
    "document.addEventListener('DOMContentLoaded', function () {"
    " requestAnimationFrame(function () { setTimeout(function () { window.mistlaneContentPainted = true; }, 0); });"
    "});";
// At the finished load: resolves once the frame after it has been painted,
// or at once when the content has been painted already.
constexpr const char* next_frame_js =
    "if (window.mistlaneContentPainted) return true;"
    "return new Promise(function (painted) {"
    " requestAnimationFrame(function () { setTimeout(function () { painted(true); }, 0); }); });";

void report_finish(gtk_window& w) {
    std::unique_ptr<pending_finish> pending = std::move(w.finishing);
    if (pending) w.owner->events().page_load(w.id, page_load_kind::finished, pending->address);
}

void on_frame_painted(GObject* object, GAsyncResult* result, gpointer serial) {
    // A page torn down or navigated away fails the call: the wait ends alike.
    gerror_ptr error;
    auto value = adopt(
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(object), result, error.out()));
    auto* w = static_cast<gtk_window*>(g_object_get_data(object, window_key));
    if (w != nullptr && !w->destroyed && w->finishing && w->finishing->serial == GPOINTER_TO_UINT(serial)) {
        report_finish(*w);
    }
}

gboolean on_frame_wait_bound(gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    w->finishing->bound = 0;  // this source ends with this call
    report_finish(*w);
    return G_SOURCE_REMOVE;
}

// Holds a finished load of a window not shown yet back until the web view
// has painted the frame after it, so that the reveal it leads to shows the
// page, not the window's background. Reported at the latest after the
// bound; anything else the view reports first reports it at once.
void finish_after_next_frame(gtk_window& w, WebKitWebView* view, std::string address) {
    auto pending = std::make_unique<pending_finish>();
    pending->address = std::move(address);
    pending->serial = ++w.finish_serial;
    pending->bound = g_timeout_add(frame_wait_bound_ms, on_frame_wait_bound, &w);
    const unsigned serial = pending->serial;
    w.finishing = std::move(pending);
    webkit_web_view_call_async_javascript_function(view, next_frame_js, -1, nullptr, shell_world, nullptr, nullptr,
                                                   on_frame_painted, GUINT_TO_POINTER(serial));
}

// Page-load events of the top-level document ("load-changed" is emitted for
// the main frame only). Started is reported at COMMITTED, when the new
// document's content begins to arrive and the address is final (redirects
// followed). Finished is reported at FINISHED, which WebKit also emits after
// "load-failed", so a failed load (an error page) counts as finished.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    const std::string address = to_string(webkit_web_view_get_uri(view));
    // A finished load still waiting for its frame comes before whatever
    // follows it.
    report_finish(*w);
    if (event == WEBKIT_LOAD_STARTED) {
        w->load_failed = false;
    } else if (event == WEBKIT_LOAD_COMMITTED) {
        w->owner->events().page_load(w->id, page_load_kind::started, address);
    } else if (event == WEBKIT_LOAD_FINISHED) {
        // WebKit also finishes a failed load: only one that worked counts.
        w->crash = after_load_finished(w->crash, !w->load_failed, monotonic_ms());
        if (w->renders_hidden && !gtk_widget_get_visible(w->window.get())) {
            finish_after_next_frame(*w, view, address);
            return;
        }
        w->owner->events().page_load(w->id, page_load_kind::finished, address);
    }
}

gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
    static_cast<gtk_window*>(data)->load_failed = true;
    return FALSE;  // WebKit's error page as before
}

gboolean reload_after_crash(gpointer data) {
    gtk_window* w = window_of(data);
    if (w == nullptr) return G_SOURCE_REMOVE;
    w->crash_reload_source = 0;
    auto* view = WEBKIT_WEB_VIEW(w->webview.get());
    const crash_recovery& next = w->planned_recovery;
    if (next.what == crash_recovery::step::navigate) {
        load_from_shell(view, next.address);
    } else if (next.what == crash_recovery::step::reload) {
        webkit_web_view_reload(view);
    }
    return G_SOURCE_REMOVE;
}

// A view whose web process has crashed (or was killed for its memory use)
// reloads its page after the shared crash back-off. What to load is decided
// now: a top-level load on its way (WebKit drops it and would reload the
// page before it), or the first load when nothing had committed yet (reload
// has no page to repeat then).
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // asked for: nothing to mend
    auto* w = static_cast<gtk_window*>(data);
    const std::string under_way = top_level_loading_address(view);
    const std::string loading = under_way.empty() ? to_string(webkit_web_view_get_uri(view)) : under_way;
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view);
    crash_facts facts;
    facts.committed = history != nullptr && webkit_back_forward_list_get_current_item(history) != nullptr;
    facts.under_way = !under_way.empty();
    facts.loading_address = loading;
    facts.now_ms = monotonic_ms();
    crash_decision decision = after_crash(w->crash, facts);
    w->crash = decision.next;
    w->planned_recovery = std::move(decision.recovery);
    // A newer crash supersedes a reload still waiting.
    if (w->crash_reload_source != 0) g_source_remove(w->crash_reload_source);
    w->crash_reload_source = add_window_timeout(*w, w->planned_recovery.delay_ms, reload_after_crash);
}

// Remembers the primary-button press: a window move started for a drag
// region needs the press's root coordinates and time.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY) {
        w->press_valid = true;
        w->press_root_x = event->x_root;
        w->press_root_y = event->y_root;
        w->press_time = event->time;
    }
    return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<gtk_window*>(data);
    if (event->button == GDK_BUTTON_PRIMARY) {
        w->press_valid = false;
    }
    return FALSE;
}

// The primary monitor, or the first one when none is marked primary.
GdkMonitor* primary_monitor() {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) {
        return nullptr;
    }
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
        monitor = gdk_display_get_monitor(display, 0);
    }
    return monitor;
}

// Centres the inner (client) area on the primary monitor's work area (the
// area panels and docks leave free). Static gravity makes the position that
// of the client area itself, so a window manager's frame grows around it
// instead of pushing it off centre. A window larger than the work area is
// placed at its top-left corner.
void centre(GtkWindow* window, logical_size size) {
    GdkMonitor* monitor = primary_monitor();
    if (monitor == nullptr) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
        return;
    }
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    const int x = area.x + std::max(0, (area.width - static_cast<int>(size.width)) / 2);
    const int y = area.y + std::max(0, (area.height - static_cast<int>(size.height)) / 2);
    gtk_window_set_gravity(window, GDK_GRAVITY_STATIC);
    gtk_window_move(window, x, y);
}

gboolean start_first_load_now(gpointer data) {
    gtk_window* w = window_of(data);
    if (w == nullptr) return G_SOURCE_REMOVE;
    w->first_load_source = 0;
    load_from_shell(WEBKIT_WEB_VIEW(w->webview.get()), w->initial_address);
    return G_SOURCE_REMOVE;
}

}  // namespace

result<std::unique_ptr<gtk_window>> build_native_window(gtk_backend& owner, WebKitWebContext* context,
                                                        const native_window_spec& spec) {
    auto w = std::make_unique<gtk_window>();
    w->owner = &owner;
    w->id = spec.id;
    w->label = spec.label;
    w->initial_address = spec.initial_address;
    w->resizable = spec.resizable;
    w->decorated = spec.decorations;
    w->transparent = spec.transparent;

    w->content = adopt(webkit_user_content_manager_new());
    w->webview = new_web_view(context, w->content.get());
    auto* view = WEBKIT_WEB_VIEW(w->webview.get());
    // Permission requests (camera, microphone, location, notifications and
    // the like): the kept answer or a prompt (gtk_permissions.cpp).
    attach_permissions(*w);

    // The initialisation scripts go into every frame, whatever their
    // main-frame-only flag says: a script the shell gives a window (the
    // desktop marker) must exist in every document of it, frames of other
    // origins, about:blank and script-created frames included, the same as
    // on the other platform's engine, which does not act on the flag either.
    for (const auto& script : spec.init_scripts) {
        auto user_script = adopt(webkit_user_script_new(script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        webkit_user_content_manager_add_script(w->content.get(), user_script.get());
    }
    install_shell_scripts(*w);
    g_object_set_data(G_OBJECT(view), window_key, w.get());

    // GTK keeps the reference of a new toplevel for itself (its list of
    // toplevels, dropped at destroy): ours is an extra one.
    w->window = ref(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    auto* window = GTK_WINDOW(w->window.get());
    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_decorated(window, spec.decorations ? TRUE : FALSE);
    gtk_window_set_resizable(window, spec.resizable ? TRUE : FALSE);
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
    gtk_container_add(GTK_CONTAINER(window), w->webview.get());
    gtk_widget_show(w->webview.get());

    auto* raw = w.get();
    w->window_handlers.push_back(g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), raw));
    w->window_handlers.push_back(g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), raw));
    w->window_handlers.push_back(g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), raw));
    w->window_handlers.push_back(g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), raw));
    w->window_handlers.push_back(g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), raw));
    w->window_handlers.push_back(g_signal_connect(window, "notify::scale-factor", G_CALLBACK(on_scale), raw));
    w->handlers.push_back(g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), raw));
    w->handlers.push_back(g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), raw));
    w->handlers.push_back(g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), raw));
    w->handlers.push_back(g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), raw));
    w->handlers.push_back(g_signal_connect(view, "button-release-event", G_CALLBACK(on_button_release), raw));
    attach_navigation(view, spec.id, owner.events());
    attach_engine_dialogs(view, window);

    if (spec.visible) {
        gtk_widget_show(w->webview.get());
        gtk_widget_show(w->window.get());
    } else {
        // Realise without mapping: the web view gets its native surface now,
        // so it lays out at the final size before it is shown.
        gtk_widget_realize(w->window.get());
        if (engine_renders_without_compositing()) {
            // The web view itself is mapped inside the unmapped window: the
            // engine then takes it for visible and renders the page while it
            // loads, out of sight (the window is not on screen, on X11 and
            // Wayland alike), so the window's first frame on screen already
            // holds the page. A view in a hidden window is not rendered
            // otherwise: after the reveal the page took as long again to
            // paint (~0.15-0.2 s for a page of cards with shadows), and the
            // revealed window showed only its background meanwhile. With
            // the DMA-BUF renderer (machines with a GPU) views stay as they
            // were: measured on its software fallback, a page that loads
            // fast came later to the screen this way.
            gtk_widget_map(w->webview.get());
            w->renders_hidden = true;
            auto marker = adopt(webkit_user_script_new_for_world(
                content_painted_js, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                shell_world, nullptr, nullptr));
            webkit_user_content_manager_add_script(w->content.get(), marker.get());
        }
    }
    return w;
}

void start_first_load(gtk_window& w) {
    if (w.initial_address.empty()) {
        return;
    }
    w.first_load_source = add_window_timeout(w, 0, start_first_load_now);
}

void cancel_delayed_work(gtk_window& w) {
    for (guint* source : {&w.first_load_source, &w.crash_reload_source, &w.permission_source}) {
        if (*source != 0) g_source_remove(*source);
        *source = 0;
    }
    w.finishing.reset();  // removes its bound; a late reply of the frame finds nothing to report
}

void disconnect_window(gtk_window& w) {
    auto drop = [](gpointer object, std::vector<gulong>& ids) {
        for (gulong id : ids) {
            if (object != nullptr && g_signal_handler_is_connected(object, id)) {
                g_signal_handler_disconnect(object, id);
            }
        }
        ids.clear();
    };
    drop(w.window.get(), w.window_handlers);
    drop(w.webview.get(), w.handlers);
    drop(w.content.get(), w.content_handlers);
    if (w.webview) g_object_set_data(G_OBJECT(w.webview.get()), window_key, nullptr);
}

namespace {

// A length in application pixels as device pixels; negative lengths are 0.
std::uint32_t physical(int length, int scale) { return static_cast<std::uint32_t>(std::max(0, length) * scale); }

// A monitor in physical pixels: GDK gives geometry and work area in
// application pixels, which the monitor's scale factor turns into device
// pixels (on X11 one factor holds for the whole screen, so desktop
// coordinates scale alike).
monitor_facts monitor_of(GdkMonitor* monitor) {
    monitor_facts m;
    // X11 reports the RandR output's name as the model ("HDMI-1"); Wayland
    // the panel's model. The manufacturer stands in when there is no model.
    m.name = to_string(gdk_monitor_get_model(monitor));
    if (m.name.empty()) {
        m.name = to_string(gdk_monitor_get_manufacturer(monitor));
    }
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    m.scale_factor = scale;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    m.x = area.x * scale;
    m.y = area.y * scale;
    m.width = physical(area.width, scale);
    m.height = physical(area.height, scale);
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    m.work_x = work.x * scale;
    m.work_y = work.y * scale;
    m.work_width = physical(work.width, scale);
    m.work_height = physical(work.height, scale);
    return m;
}

// Whether the window manager lists `name` in the window's _NET_WM_STATE.
// GDK 3 on X11 never sets GDK_WINDOW_STATE_ABOVE from that property, so the
// "keep above" state is read from it here. Elsewhere the property does not
// exist and the answer is false.
bool net_wm_state_has(GdkWindow* window, const char* name) {
    GdkAtom type = GDK_NONE;
    gint format = 0, length = 0;
    gchar_ptr data;
    if (!gdk_property_get(window, gdk_atom_intern_static_string("_NET_WM_STATE"), gdk_atom_intern_static_string("ATOM"),
                          0, 64, FALSE, &type, &format, &length, reinterpret_cast<guchar**>(data.out()))) {
        return false;
    }
    // Atoms come back as GdkAtom values, one per entry.
    bool found = false;
    const GdkAtom wanted = gdk_atom_intern_static_string(name);
    const auto* atoms = reinterpret_cast<const GdkAtom*>(data.get());
    const std::size_t count = data ? static_cast<std::size_t>(length) / sizeof(GdkAtom) : 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (atoms[i] == wanted) found = true;
    }
    return found;
}

}  // namespace

window_facts read_window_facts(gtk_window& w) {
    auto* win = GTK_WINDOW(w.window.get());
    GtkWidget* widget = w.window.get();
    window_facts f;
    f.title = to_string(gtk_window_get_title(win));
    const int scale = std::max(1, gtk_widget_get_scale_factor(widget));
    f.scale_factor = scale;

    // Before the window has a native surface, GTK's own idea of its place.
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(win, &x, &y);
    gtk_window_get_size(win, &width, &height);
    f.inner_x = f.outer_x = x * scale;
    f.inner_y = f.outer_y = y * scale;
    f.inner_width = f.outer_width = physical(width, scale);
    f.inner_height = f.outer_height = physical(height, scale);

    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk != nullptr) {
        // The client area's origin on the root window, and the rectangle of
        // the window manager's frame around it (the client area itself when
        // there is no frame).
        int ox = 0, oy = 0;
        gdk_window_get_origin(gdk, &ox, &oy);
        f.inner_x = ox * scale;
        f.inner_y = oy * scale;
        // The size the X server holds now: GTK's own (gtk_window_get_size)
        // changes only when it has handled the configure event, which comes
        // after the window manager has already set a new state and frame.
        int gx = 0, gy = 0, gw = 0, gh = 0;
        gdk_window_get_geometry(gdk, &gx, &gy, &gw, &gh);
        if (gw > 0 && gh > 0) {
            f.inner_width = physical(gw, scale);
            f.inner_height = physical(gh, scale);
        }
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        f.outer_x = frame.x * scale;
        f.outer_y = frame.y * scale;
        f.outer_width = physical(frame.width, scale);
        f.outer_height = physical(frame.height, scale);
        const GdkWindowState state = gdk_window_get_state(gdk);
        f.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
        f.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
        f.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
        f.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0 || net_wm_state_has(gdk, "_NET_WM_STATE_ABOVE");
    }
    f.visible = gtk_widget_get_visible(widget);
    f.focused = gtk_window_is_active(win);
    f.resizable = gtk_window_get_resizable(win);
    f.decorated = gtk_window_get_decorated(win);
    f.closable = gtk_window_get_deletable(win);
    // A window GTK holds at one size (min = max in its hints) cannot be
    // maximised by the window manager; any window can be iconified.
    f.maximizable = f.resizable;
    f.minimizable = true;
    f.enabled = gtk_widget_get_sensitive(widget);

    GdkDisplay* display = gtk_widget_get_display(widget);
    const int count = display != nullptr ? gdk_display_get_n_monitors(display) : 0;
    std::vector<GdkMonitor*> natives;
    for (int i = 0; i < count; ++i) {
        if (GdkMonitor* monitor = gdk_display_get_monitor(display, i); monitor != nullptr) {
            natives.push_back(monitor);
            f.monitors.push_back(monitor_of(monitor));
        }
    }
    auto index_of = [&natives](GdkMonitor* monitor) -> std::optional<std::size_t> {
        const auto it = std::find(natives.begin(), natives.end(), monitor);
        if (monitor == nullptr || it == natives.end()) return std::nullopt;
        return static_cast<std::size_t>(it - natives.begin());
    };
    f.primary_monitor = index_of(primary_monitor());
    if (gdk != nullptr && display != nullptr) {
        // The monitor holding the largest part of the window.
        f.current_monitor = index_of(gdk_display_get_monitor_at_window(display, gdk));
    }

    if (display != nullptr) {
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
        if (pointer != nullptr) {
            int px = 0, py = 0;
            gdk_device_get_position(pointer, nullptr, &px, &py);
            f.cursor_x = px * scale;
            f.cursor_y = py * scale;
        }
    }
    return f;
}

result<void> toggle_maximized(gtk_window& w) {
    auto* win = GTK_WINDOW(w.window.get());
    if (gtk_window_is_maximized(win)) {
        gtk_window_unmaximize(win);
        return {};
    }
    if (!gtk_window_get_resizable(win)) {
        // GTK fixes the size of such a window in its hints; the window
        // manager would ignore the request, so say so instead.
        return fail("the window cannot be maximised: it is not resizable");
    }
    gtk_window_maximize(win);
    return {};
}

std::string origin_of(const char* uri) {
    if (uri == nullptr || *uri == '\0') {
        return {};
    }
    auto origin = adopt(webkit_security_origin_new_for_uri(uri));
    if (!origin) {
        return {};
    }
    return to_string(adopt(webkit_security_origin_to_string(origin.get())).get());
}

}  // namespace mistlane::shell::gtk
