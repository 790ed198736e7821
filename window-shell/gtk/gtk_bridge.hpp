// The page bridge on WebKitGTK (gtk_bridge.cpp).
#pragma once

#include <string>

#include "gtk_backend.hpp"

namespace mistlane::shell::gtk {

// The page-side transport script (the bridge contract's
// window.__MISTLANE_TRANSPORT__).
std::string bridge_transport_source();
// Registers the bridge's message handlers and the shell world's helper on
// the window's content manager.
void install_bridge(gtk_window& w);

}  // namespace mistlane::shell::gtk
