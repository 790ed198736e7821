#include "gtk_backend.hpp"

#include <string>
#include <utility>

#include "gtk_engine_variables.hpp"
#include "gtk_theme.hpp"

namespace mistlane::shell::gtk {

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

}  // namespace mistlane::shell::gtk

namespace mistlane::shell {
std::unique_ptr<backend> make_platform_backend() { return std::make_unique<gtk::gtk_backend>(); }
builder builder::create_default() { return builder(make_platform_backend()); }
}  // namespace mistlane::shell
