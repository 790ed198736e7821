// The web view environment, the same for every web view of the shell:
// settings, website policies, context menu, downloads, drops and languages.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "g_ref_ptr.hpp"

namespace mistlane::shell::gtk {

// Creates a web view on `context` with `content`, every setting of the
// shell applied and its download, drop and context-menu handling attached.
// The first view created on a context also sets the context's languages.
// Returns the widget with our reference to it.
gobject_ptr<GtkWidget> new_web_view(WebKitWebContext* context, WebKitUserContentManager* content);

// Applies every setting the shell gives its web views.
void apply_webview_settings(WebKitSettings* settings);

// The languages pages are told the user prefers, from the user's locale
// names in order of preference (as g_get_language_names() gives them):
// "de_DE.UTF-8@euro" becomes "de-DE"; "C" and "POSIX" are no language;
// duplicates are dropped. Empty when the locale names no language.
std::vector<std::string> preferred_languages(const char* const* locale_names);

}  // namespace mistlane::shell::gtk
