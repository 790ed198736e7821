#include "gtk_settings.hpp"

#include <algorithm>

#include "gtk_downloads.hpp"
#include "gtk_drops.hpp"
#include "g_ref_ptr.hpp"

namespace mistlane::shell::gtk {

namespace {

constexpr const char* context_key = "mistlane-context-settings";

// Developer extras are off, so the engine adds no inspect item; any that a
// later engine adds anyway is taken out before the menu is shown. The rest
// of the engine's standard menu stays.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    GList* items = webkit_context_menu_get_items(menu);
    std::vector<WebKitContextMenuItem*> inspect;
    for (GList* l = items; l != nullptr; l = l->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(l->data);
        if (webkit_context_menu_item_get_stock_action(item) == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT) {
            inspect.push_back(item);
        }
    }
    for (auto* item : inspect) webkit_context_menu_remove(menu, item);
    return FALSE;  // show it
}

// Languages: the engine's own default does not follow the user's locale
// names (it reads the C library's current locale, which is "C" when the
// user's locale is not installed, and ignores LANGUAGE). The names GLib
// reads from LANGUAGE, LC_ALL, LC_MESSAGES and LANG are used instead;
// with none but "C", the engine's default stays.
void apply_context_settings(WebKitWebContext* context) {
    if (g_object_get_data(G_OBJECT(context), context_key) != nullptr) return;
    g_object_set_data(G_OBJECT(context), context_key, GINT_TO_POINTER(1));
    const auto languages = preferred_languages(g_get_language_names());
    if (!languages.empty()) {
        std::vector<const gchar*> list;
        for (const auto& l : languages) list.push_back(l.c_str());
        list.push_back(nullptr);
        webkit_web_context_set_preferred_languages(context, list.data());
    }
    attach_downloads(context);
}

}  // namespace

void apply_webview_settings(WebKitSettings* settings) {
    // No inspector: neither the context menu's inspect item nor any key
    // opens it. (WebKitGTK binds no inspector key of its own either way.)
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_javascript(settings, TRUE);
    // Pages may start media playback without a click first; the website
    // policy (autoplay allowed, with sound) is given at construction.
    webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
    // No swipe back or forward. Zoom needs nothing: WebKitGTK zooms only
    // when the application sets a zoom level, on no key and no wheel, and
    // ctrl with the wheel reaches the page as a wheel event.
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Form autofill has no setting in WebKitGTK; the user agent is the
    // engine's own; pages see the GTK theme's light or dark preference.
}

gobject_ptr<GtkWidget> new_web_view(WebKitWebContext* context, WebKitUserContentManager* content) {
    apply_context_settings(context);
    auto settings = adopt(webkit_settings_new());
    apply_webview_settings(settings.get());
    // Website policies can only be given when the view is constructed.
    auto policies = adopt(webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr));
    // A new widget is floating: the back end's reference takes it over.
    auto widget = ref_sink(
        GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                "settings", settings.get(), "website-policies", policies.get(), nullptr)));
    auto* view = WEBKIT_WEB_VIEW(widget.get());
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
    attach_download_policy(view);
    attach_drop_guard(view);
    return widget;
}

std::vector<std::string> preferred_languages(const char* const* locale_names) {
    std::vector<std::string> out;
    if (locale_names == nullptr) return out;
    for (const char* const* n = locale_names; *n != nullptr; ++n) {
        std::string name(*n);
        // Drop the codeset and the modifier: "de_DE.UTF-8@euro" -> "de_DE".
        name = name.substr(0, name.find_first_of(".@"));
        if (name.empty() || name == "C" || name == "POSIX") continue;
        std::replace(name.begin(), name.end(), '_', '-');
        if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
    }
    return out;
}

}  // namespace mistlane::shell::gtk
