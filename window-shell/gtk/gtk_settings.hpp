// The web view settings, the same for every web view of the shell.
#pragma once

#include <webkit2/webkit2.h>

namespace mistlane::shell::gtk {

// Applies every setting the shell gives its web views. Called once for each
// web view, before its first load.
void apply_webview_settings(WebKitSettings* settings);

}  // namespace mistlane::shell::gtk
