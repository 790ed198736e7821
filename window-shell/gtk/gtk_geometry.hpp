// Window geometry on GTK (gtk_geometry.cpp).
#pragma once

#include "gtk_backend.hpp"

namespace mistlane::shell::gtk {

// The primary monitor, or the first one when none is marked primary.
GdkMonitor* primary_monitor();
// Centres the inner (client) area on the primary monitor's work area (the
// area panels and docks leave free). Static gravity makes the position that
// of the client area itself, so a window manager's frame grows around it
// instead of pushing it off centre. A window larger than the work area is
// placed at its top-left corner.
void centre(GtkWindow* window, logical_size size);
// What the page bridge's window queries report, read from GTK and GDK now.
window_facts read_window_facts(gtk_window& w);
// Restores a maximised window, else asks the window manager to maximise it
// (the state changes when the window manager has done so).
result<void> toggle_maximized(gtk_window& w);

}  // namespace mistlane::shell::gtk
