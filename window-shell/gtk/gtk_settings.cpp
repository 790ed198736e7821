#include "gtk_settings.hpp"

namespace mistlane::shell::gtk {

void apply_webview_settings(WebKitSettings* settings) {
    // No inspector: neither the context menu's inspect item nor its keys.
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, TRUE);
    // Pages may start media playback without a click first.
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
}

}  // namespace mistlane::shell::gtk
