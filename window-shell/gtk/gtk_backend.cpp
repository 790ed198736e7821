#include "gtk_backend.hpp"

#include <charconv>
#include <cstdio>
#include <string>
#include <utility>

#include "gtk_theme.hpp"

namespace mistlane::shell::gtk {

namespace {

struct posted_task {
    std::function<void()> work;
    // The back end that queued it; a task still queued when its back end is
    // gone (the default main context outlives it) is dropped, not run.
    std::shared_ptr<std::atomic<bool>> alive;
};

gboolean run_posted(gpointer data) {
    auto* task = static_cast<posted_task*>(data);
    if (task->work && task->alive->load()) {
        task->work();
    }
    return G_SOURCE_REMOVE;
}

void free_posted(gpointer data) { delete static_cast<posted_task*>(data); }

// "rgba(r,g,b,a)" for GTK's CSS. The alpha is written with std::to_chars:
// printf's %f follows the locale gtk_init sets from the environment, and a
// decimal comma ("1,0000") is not CSS.
std::string css_colour(rgba c) {
    char alpha[16];
    const auto written = std::to_chars(alpha, alpha + sizeof alpha, c.a / 255.0, std::chars_format::fixed, 4);
    return "rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::string(alpha, written.ptr) + ")";
}

GdkRGBA gdk_colour(rgba c) { return GdkRGBA{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0}; }

}  // namespace

gtk_backend::gtk_backend() = default;

gtk_backend::~gtk_backend() {
    {
        std::lock_guard lock(m_post_lock);
        m_accepting = false;
    }
    m_alive->store(false);
    for (auto& [id, w] : m_windows) {
        cancel_delayed_work(*w);
        disconnect_window(*w);
        if (w->theme_subscribed) {
            theme_source::instance().unsubscribe(w->theme_token);
        }
        if (!w->destroyed && w->window) {
            gtk_widget_destroy(w->window.get());
        }
    }
    m_windows.clear();
    m_env.reset();
}

result<void> gtk_backend::init(const manifest::manifest& m, const result<std::string>& profile_dir,
                               backend_events& events) {
    m_manifest = &m;
    m_profile_dir = profile_dir;
    m_events = &events;
    m_loop_thread = std::this_thread::get_id();
    prepare_engine_environment();
    // The program name is the desktop entry's name (the identifier): GTK
    // gives it to Wayland as the windows' app_id, which the desktop matches
    // to "<identifier>.desktop", and to X11 as WM_CLASS's instance. The class,
    // "Mistlane", is the entry's StartupWMClass.
    g_set_prgname(m.identifier.c_str());
    // The name people read: the sender of desktop notifications (WebKit
    // gives it to the notification service) and the accessibility tree's
    // application name.
    g_set_application_name(m.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
    }
    // After gtk_init: it derives the class from the program name otherwise.
    gdk_set_program_class("Mistlane");
    // Every window shows the manifest's icon (_NET_WM_ICON on X11).
    const auto& icon = m.default_window_icon;
    if (icon.width > 0 && icon.height > 0 &&
        icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
        auto bytes = adopt(g_bytes_new(icon.rgba.data(), icon.rgba.size()));
        auto pixbuf = adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                      static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                      static_cast<int>(icon.width) * 4));
        gtk_window_set_default_icon(pixbuf.get());
    }
    theme_source::instance();
    std::lock_guard lock(m_post_lock);
    m_accepting = true;
    return {};
}

std::string gtk_backend::local_origin(bool) const {
    // The custom scheme is registered as secure, so one origin serves both
    // the plain and the secure variant.
    return local_origin_text;
}

std::string gtk_backend::bridge_transport_script() const { return bridge_transport_source(); }

result<void> gtk_backend::run(std::function<void()> ready) {
    if (m_events == nullptr) {
        return fail("the GTK back end was not initialised");
    }
    if (!is_loop_thread()) {
        return fail("the GTK event loop must run on the thread that initialised it");
    }
    if (ready && !post(std::move(ready))) {
        return fail("the GTK event loop does not accept tasks");
    }
    m_running = true;
    gtk_main();
    m_running = false;
    std::lock_guard lock(m_post_lock);
    m_accepting = false;
    return {};
}

bool gtk_backend::post(std::function<void()> task) {
    std::lock_guard lock(m_post_lock);
    if (!m_accepting) {
        return false;
    }
    // g_idle_add_full is thread-safe and always queues (g_main_context_invoke
    // would run the task at once when called on the loop thread). Default
    // priority keeps posted tasks in order with the loop's other events.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, new posted_task{std::move(task), m_alive}, free_posted);
    return true;
}

bool gtk_backend::is_loop_thread() const { return std::this_thread::get_id() == m_loop_thread; }

void gtk_backend::quit() {
    {
        std::lock_guard lock(m_post_lock);
        m_accepting = false;
    }
    if (m_running) {
        gtk_main_quit();
    }
}

result<void> gtk_backend::ensure_environment() {
    if (m_env) {
        return {};
    }
    if (!m_profile_dir) {
        return fail(m_profile_dir.error().description);
    }
    auto env = web_environment::create(*m_profile_dir, *this);
    if (!env) {
        return fail(env.error().description);
    }
    m_env = std::move(env.value());
    return {};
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
    auto built = build_native_window(*this, m_env->context(), spec);
    if (!built) {
        return fail(built.error().description);
    }
    auto& w = *m_windows.emplace(spec.id, std::move(built.value())).first->second;
    w.theme_token = theme_source::instance().subscribe([this, id = w.id](theme t) {
        if (auto* win = find(id); win != nullptr && !win->destroyed) {
            m_events->window_event(id, shell::window_event{theme_changed{t}});
        }
    });
    w.theme_subscribed = true;
    // The first load starts from the loop once create_window has returned, so
    // the core's first background colour is in place before anything paints.
    start_first_load(w);
    return {};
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

// The core calls these only for windows it knows, and forgets a window as
// soon as window_destroyed reports it: an id without a live record is the
// caller's fault, answered here with an error.
template <class F>
auto gtk_backend::with_window(window_id id, F&& action) -> decltype(action(std::declval<gtk_window&>())) {
    gtk_window* w = find(id);
    if (w == nullptr || w->destroyed) {
        return fail("no window with id " + std::to_string(id));
    }
    return action(*w);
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

result<void> gtk_backend::set_webview_background(window_id id, rgba colour) {
    return with_window(id, [&](gtk_window& w) -> result<void> {
        const GdkRGBA c = gdk_colour(colour);
        webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(w.webview.get()), &c);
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

namespace mistlane::shell {
std::unique_ptr<backend> make_platform_backend() { return std::make_unique<gtk::gtk_backend>(); }
builder builder::create_default() { return builder(make_platform_backend()); }
}  // namespace mistlane::shell
