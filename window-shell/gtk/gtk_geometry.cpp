// Window geometry on GTK: placing a new window, the window facts the page
// bridge reports, and the maximise toggle.
#include "gtk_geometry.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace mistlane::shell::gtk {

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

}  // namespace mistlane::shell::gtk
