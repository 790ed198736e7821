// Drag regions of frameless windows on WebKitGTK (gtk_drag_regions.cpp).
#pragma once

#include "gtk_backend.hpp"

namespace mistlane::shell::gtk {

// The helper script that reports a press in a drag region, and its handler,
// on the window's content manager.
void install_drag_regions(gtk_window& w);
// Remembers the web view's primary-button presses, which a window move
// started for a drag region needs.
void track_primary_press(gtk_window& w);

}  // namespace mistlane::shell::gtk
