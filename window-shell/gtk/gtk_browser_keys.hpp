// The browser keys of a web view, its mouse's back and forward buttons, and
// the find bar (the rules are mistlane/shell/browser_keys.hpp). WebKitGTK
// binds none of them itself.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "mistlane/shell/browser_keys.hpp"

namespace mistlane::shell::gtk {

struct gtk_window;

// Puts the web view into the window with room for the find bar above it
// (an overlay; the find bar itself is made when first opened).
void place_web_view(gtk_window& w);
// Connects the keys and buttons to the window's view. A key is offered to
// the page first: WebKit hands a key the page did not handle (no
// preventDefault()) back to GTK, and only then does it act here.
// disconnect_window removes the connections.
void attach_browser_keys(gtk_window& w);

// The browser key a GDK key value stands for (letters in either case).
browser_key browser_key_of(std::uint32_t keyval) noexcept;
// The modifiers held, from a GDK modifier state; lock keys and mouse
// buttons held do not count.
key_modifiers key_modifiers_of(std::uint32_t state) noexcept;

}  // namespace mistlane::shell::gtk
