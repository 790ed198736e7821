#include "gtk_backend.hpp"

#include <string>
#include <utility>
#include <vector>

#include "gtk_engine_variables.hpp"
#include "mistlane/os/os.hpp"
#include "gtk_theme.hpp"

namespace mistlane::shell::gtk {

namespace {

// The accessibility tree's application (what a screen reader announces when
// the user switches applications) is GTK 3's root accessible, whose name
// method answers with the program name (our identifier) and ignores both the
// application name and a name set on the object. Its class's name method is
// replaced by one that answers with the product name; there is one root
// object per process, so nothing else answers through it.
std::string& accessible_application_name() {
    static std::string name;
    return name;
}

const gchar* answer_accessible_application_name(AtkObject*) { return accessible_application_name().c_str(); }

void name_accessible_application(const std::string& name) {
    AtkObject* root = atk_get_root();
    if (root == nullptr || name.empty()) return;
    accessible_application_name() = name;
    ATK_OBJECT_GET_CLASS(root)->get_name = answer_accessible_application_name;
    // Tells a listener that already read the old name.
    g_object_notify(G_OBJECT(root), "accessible-name");
}

gobject_ptr<GdkPixbuf> pixbuf_of(const manifest::rgba_image& icon) {
    if (icon.width == 0 || icon.height == 0 ||
        icon.rgba.size() != static_cast<std::size_t>(icon.width) * icon.height * 4) {
        return {};
    }
    // The image lives in read-only data for the life of the process.
    auto bytes = adopt(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
    return adopt(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                           static_cast<int>(icon.height), static_cast<int>(icon.width) * 4));
}

// Every window offers the whole icon set (_NET_WM_ICON on X11), so taskbars
// and HiDPI window switchers pick an image of their size instead of scaling
// one up; without a set, the default window icon alone.
void set_default_window_icons(const manifest::manifest& m) {
    std::vector<gobject_ptr<GdkPixbuf>> images;
    for (const auto& icon : m.window_icon_set) {
        if (auto pixbuf = pixbuf_of(icon)) images.push_back(std::move(pixbuf));
    }
    if (images.empty()) {
        if (auto pixbuf = pixbuf_of(m.default_window_icon)) images.push_back(std::move(pixbuf));
    }
    if (images.empty()) return;
    GList* list = nullptr;
    for (auto it = images.rbegin(); it != images.rend(); ++it) list = g_list_prepend(list, it->get());
    // GTK takes its own references to the images.
    gtk_window_set_default_icon_list(list);
    g_list_free(list);
}

}  // namespace

gtk_backend::gtk_backend() = default;

gtk_backend::~gtk_backend() {
    m_accepting = false;
    m_alive->store(false);
    tear_down_windows();
    m_env.reset();
}

void gtk_backend::tear_down_windows() {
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
    // the product name, is the entry's StartupWMClass.
    g_set_prgname(m.identifier.c_str());
    // The name people read: the sender of desktop notifications (WebKit
    // gives it to the notification service) and the accessibility tree's
    // application name.
    g_set_application_name(m.product_name.c_str());
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail("cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
    }
    // After gtk_init: it derives the class from the program name otherwise.
    gdk_set_program_class(m.product_name.c_str());
    name_accessible_application(m.product_name);
    set_default_window_icons(m);
    theme_source::instance();
    m_accepting = true;
    return {};
}

result<void> gtk_backend::ensure_environment() {
    if (m_env) {
        return {};
    }
    // The engine's caches (HTTP cache, HSTS list, cache storage) go where the
    // desktop's cleaners and backup tools expect caches: a folder named by
    // the identifier in the user's cache folder. Without a home to find it
    // in, they stay in the profile.
    return m_profile_dir
        .and_then([this](const std::string& dir) {
            auto cache_base = os::local_cache_dir();
            const std::string cache = cache_base ? *cache_base + "/" + m_manifest->identifier : dir + "/cache";
            return web_environment::create(dir, cache, *this);
        })
        .transform([this](std::unique_ptr<web_environment> env) { m_env = std::move(env); });
}

}  // namespace mistlane::shell::gtk

namespace mistlane::shell {
std::unique_ptr<backend> make_platform_backend() { return std::make_unique<gtk::gtk_backend>(); }
builder builder::create_default() { return builder(make_platform_backend()); }
}  // namespace mistlane::shell
