// The dialogs the engine opens on a page's behalf: the print dialog
// (window.print(), from any frame) and the file chooser (an <input
// type="file">). WebKit's own handlers run them modal to the whole
// application: while one is up, GTK holds back the close of every other
// window, and a page that asks again at each dismissal keeps the user from
// ever closing the shell. Here the back end shows them itself, not modal,
// owned by the view's window (closed with it, so closing the window ends the
// shell as usual), and lets through only what dialog_gate allows.
//
// Authentication and script dialogs (alert, confirm, prompt) need nothing:
// WebKitGTK draws them inside the web view, not in a window of their own.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace mistlane::shell::gtk {

// Connects "print", "run-file-chooser" and the user-input events on `view`,
// whose dialogs belong to `owner`. Once per view; the state lives as long as
// the view and any dialog it opened.
void attach_engine_dialogs(WebKitWebView* view, GtkWindow* owner);

}  // namespace mistlane::shell::gtk
