// One WebKitWebView per window (gtk_webview.cpp).
#pragma once

#include "gtk_backend.hpp"

namespace mistlane::shell::gtk {

// The gtk_window of a web view, for callbacks that may come after the
// window is gone (disconnect_window clears it).
inline constexpr const char* window_key = "mistlane-window";

// Makes the window's content manager and web view, with the shell's scripts
// and the window's own initialisation scripts, before the window exists.
void build_web_view(gtk_window& w, WebKitWebContext* context, const native_window_spec& spec);
// Connects the web view's signals once it is in its window.
void connect_web_view(gtk_window& w, const native_window_spec& spec);
// For a window created hidden (and realised): lets the web view render while
// the window is not shown, where the engine paints without compositing.
void render_while_hidden(gtk_window& w);
// Queues the window's first load on the loop.
void start_first_load(gtk_window& w);

}  // namespace mistlane::shell::gtk
