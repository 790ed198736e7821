// The browser keys, the mouse's side buttons and the find bar of one web
// view (see gtk_browser_keys.hpp).
#include "gtk_browser_keys.hpp"

#include <string>
#include <string_view>

#include "gtk_backend.hpp"

namespace mistlane::shell::gtk {

browser_key browser_key_of(std::uint32_t keyval) noexcept {
    switch (gdk_keyval_to_lower(keyval)) {
    case GDK_KEY_F3: return browser_key::f3;
    case GDK_KEY_F5: return browser_key::f5;
    case GDK_KEY_f: return browser_key::letter_f;
    case GDK_KEY_g: return browser_key::letter_g;
    case GDK_KEY_p: return browser_key::letter_p;
    case GDK_KEY_r: return browser_key::letter_r;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left: return browser_key::left;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right: return browser_key::right;
    case GDK_KEY_Back: return browser_key::back_key;
    case GDK_KEY_Forward: return browser_key::forward_key;
    case GDK_KEY_Refresh:
    case GDK_KEY_Reload: return browser_key::refresh_key;
    default: return browser_key::other;
    }
}

key_modifiers key_modifiers_of(std::uint32_t state) noexcept {
    key_modifiers m;
    m.ctrl = (state & GDK_CONTROL_MASK) != 0;
    m.shift = (state & GDK_SHIFT_MASK) != 0;
    m.alt = (state & GDK_MOD1_MASK) != 0;
    // GDK reports Alt as Meta too on many keymaps: Meta is not the super key.
    m.super = (state & (GDK_SUPER_MASK | GDK_HYPER_MASK)) != 0;
    return m;
}

namespace {

WebKitWebView* view_of(gtk_window& w) { return WEBKIT_WEB_VIEW(w.webview.get()); }

WebKitFindController* finder_of(gtk_window& w) { return webkit_web_view_get_find_controller(view_of(w)); }

constexpr guint32 find_options = WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// ---- The find bar -------------------------------------------------------

constexpr const char* find_bar_css =
    ".mistlane-find-bar{background-color:@theme_bg_color;border:1px solid @borders;border-top-width:0;"
    "border-radius:0 0 6px 6px;padding:4px 6px}";

void show_count(gtk_window& w, guint matches) {
    std::string text;
    if (matches == 0) {
        text = "No matches";
    } else if (matches == 1) {
        text = "1 match";
    } else {
        text = std::to_string(matches) + " matches";
    }
    gtk_label_set_text(GTK_LABEL(w.find_count.get()), text.c_str());
    GtkStyleContext* style = gtk_widget_get_style_context(w.find_entry.get());
    if (matches == 0) {
        gtk_style_context_add_class(style, GTK_STYLE_CLASS_ERROR);
    } else {
        gtk_style_context_remove_class(style, GTK_STYLE_CLASS_ERROR);
    }
}

void search_from_entry(gtk_window& w) {
    const gchar* text = gtk_entry_get_text(GTK_ENTRY(w.find_entry.get()));
    if (text == nullptr || *text == '\0') {
        webkit_find_controller_search_finish(finder_of(w));
        gtk_label_set_text(GTK_LABEL(w.find_count.get()), "");
        gtk_style_context_remove_class(gtk_widget_get_style_context(w.find_entry.get()), GTK_STYLE_CLASS_ERROR);
        return;
    }
    webkit_find_controller_search(finder_of(w), text, find_options, G_MAXUINT);
}

bool find_bar_open(const gtk_window& w) { return w.find_bar && gtk_widget_get_visible(w.find_bar.get()); }

void close_find_bar(gtk_window& w) {
    if (!find_bar_open(w)) return;
    webkit_find_controller_search_finish(finder_of(w));
    gtk_widget_hide(w.find_bar.get());
    gtk_widget_grab_focus(w.webview.get());
}

void find_next(gtk_window& w, bool forward) {
    const gchar* text = w.find_entry ? gtk_entry_get_text(GTK_ENTRY(w.find_entry.get())) : nullptr;
    if (!find_bar_open(w) || text == nullptr || *text == '\0') return;
    if (forward) {
        webkit_find_controller_search_next(finder_of(w));
    } else {
        webkit_find_controller_search_previous(finder_of(w));
    }
}

void on_found(WebKitFindController*, guint matches, gpointer data) {
    show_count(*static_cast<gtk_window*>(data), matches);
}

void on_not_found(WebKitFindController*, gpointer data) { show_count(*static_cast<gtk_window*>(data), 0); }

void on_search_changed(GtkSearchEntry*, gpointer data) { search_from_entry(*static_cast<gtk_window*>(data)); }

void on_entry_activate(GtkEntry*, gpointer data) { find_next(*static_cast<gtk_window*>(data), true); }

void on_next_match(GtkSearchEntry*, gpointer data) { find_next(*static_cast<gtk_window*>(data), true); }

void on_previous_match(GtkSearchEntry*, gpointer data) { find_next(*static_cast<gtk_window*>(data), false); }

void on_stop_search(GtkSearchEntry*, gpointer data) { close_find_bar(*static_cast<gtk_window*>(data)); }

void on_next_clicked(GtkButton*, gpointer data) { find_next(*static_cast<gtk_window*>(data), true); }

void on_previous_clicked(GtkButton*, gpointer data) { find_next(*static_cast<gtk_window*>(data), false); }

void on_close_clicked(GtkButton*, gpointer data) { close_find_bar(*static_cast<gtk_window*>(data)); }

void run(gtk_window& w, browser_action action);

// The browser keys while the find bar has the focus (the page has no part
// in them then): the find keys step through the matches, the others (reload,
// print, back and forward) act as they do from the page; shift+Enter goes
// back as in browsers.
gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto& w = *static_cast<gtk_window*>(data);
    const key_modifiers m = key_modifiers_of(event->state);
    if ((event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) && m.shift && !m.ctrl && !m.alt) {
        find_next(w, false);
        return TRUE;
    }
    const browser_action action = browser_key_action(browser_key_of(event->keyval), m);
    if (action == browser_action::none) return FALSE;
    run(w, action);
    return TRUE;
}

GtkWidget* icon_button(const char* icon, const char* tooltip, GCallback clicked, gtk_window& w) {
    GtkWidget* button = gtk_button_new_from_icon_name(icon, GTK_ICON_SIZE_BUTTON);
    gtk_widget_set_tooltip_text(button, tooltip);
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_widget_set_can_focus(button, FALSE);
    g_signal_connect(button, "clicked", clicked, &w);
    return button;
}

// The bar is made when first opened: most windows never need it.
void make_find_bar(gtk_window& w) {
    GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
    auto css = adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), find_bar_css, -1, nullptr);
    GtkStyleContext* style = gtk_widget_get_style_context(bar);
    gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_class(style, "mistlane-find-bar");
    gtk_widget_set_halign(bar, GTK_ALIGN_END);
    gtk_widget_set_valign(bar, GTK_ALIGN_START);
    gtk_widget_set_margin_end(bar, 24);

    GtkWidget* entry = gtk_search_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 24);
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "Find in page");
    GtkWidget* count = gtk_label_new("");
    gtk_widget_set_margin_start(count, 4);
    gtk_widget_set_margin_end(count, 4);
    gtk_box_pack_start(GTK_BOX(bar), entry, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), count, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar),
                       icon_button("go-up-symbolic", "Previous match", G_CALLBACK(on_previous_clicked), w), FALSE,
                       FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), icon_button("go-down-symbolic", "Next match", G_CALLBACK(on_next_clicked), w),
                       FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(bar), icon_button("window-close-symbolic", "Close", G_CALLBACK(on_close_clicked), w),
                       FALSE, FALSE, 0);
    g_signal_connect(entry, "search-changed", G_CALLBACK(on_search_changed), &w);
    g_signal_connect(entry, "activate", G_CALLBACK(on_entry_activate), &w);
    g_signal_connect(entry, "next-match", G_CALLBACK(on_next_match), &w);
    g_signal_connect(entry, "previous-match", G_CALLBACK(on_previous_match), &w);
    g_signal_connect(entry, "stop-search", G_CALLBACK(on_stop_search), &w);
    g_signal_connect(entry, "key-press-event", G_CALLBACK(on_entry_key), &w);

    WebKitFindController* finder = finder_of(w);
    w.finder_handlers.connect(finder, "found-text", on_found, &w);
    w.finder_handlers.connect(finder, "failed-to-find-text", on_not_found, &w);
    w.finder = ref(finder);

    w.find_bar = ref_sink(bar);
    w.find_entry = ref(entry);
    w.find_count = ref(count);
    gtk_overlay_add_overlay(GTK_OVERLAY(w.overlay.get()), bar);
    gtk_widget_show_all(entry);
    gtk_widget_show_all(bar);
}

void open_find_bar(gtk_window& w) {
    if (!w.find_bar) make_find_bar(w);
    gtk_widget_show(w.find_bar.get());
    gtk_widget_grab_focus(w.find_entry.get());  // selects the text that was searched before
    search_from_entry(w);
}

// ---- Printing -------------------------------------------------------------

gboolean print_now(gpointer data) {
    gtk_window* w = window_of(data);
    if (w == nullptr) return G_SOURCE_REMOVE;
    w->print_source = 0;
    // The print dialog of the engine's own print operation, attached to the
    // window, as a page's window.print() gives it.
    auto operation = adopt(webkit_print_operation_new(view_of(*w)));
    webkit_print_operation_run_dialog(operation.get(), GTK_WINDOW(w->window.get()));
    return G_SOURCE_REMOVE;
}

void run(gtk_window& w, browser_action action) {
    WebKitWebView* view = view_of(w);
    switch (action) {
    case browser_action::none: return;
    case browser_action::reload: webkit_web_view_reload(view); return;
    case browser_action::reload_past_cache: webkit_web_view_reload_bypass_cache(view); return;
    case browser_action::back:
        if (webkit_web_view_can_go_back(view)) webkit_web_view_go_back(view);
        return;
    case browser_action::forward:
        if (webkit_web_view_can_go_forward(view)) webkit_web_view_go_forward(view);
        return;
    case browser_action::print:
        // The dialog runs a loop of its own: not inside the key's handling,
        // which WebKit calls while it dispatches the page's answer.
        if (w.print_source == 0) w.print_source = add_window_idle(w, print_now);
        return;
    case browser_action::find: open_find_bar(w); return;
    case browser_action::find_next:
    case browser_action::find_previous: {
        const gchar* text = w.find_entry ? gtk_entry_get_text(GTK_ENTRY(w.find_entry.get())) : nullptr;
        // Nothing searched yet: the bar opens, as browsers do.
        if (!find_bar_open(w) || text == nullptr || *text == '\0') {
            open_find_bar(w);
            return;
        }
        find_next(w, action == browser_action::find_next);
        return;
    }
    }
}

// A key the page did not keep: WebKit sends every key to the page first and
// hands one it did not handle back to GTK, which offers it to the view
// again; the view's own handler then passes it on, and this one, connected
// after it, sees it. A key the page called preventDefault() on never comes
// back. The arrows do not come back either: the engine's own handling
// (scrolling, the caret) takes them, so their verdict comes from the page
// (arrow_keys_js).
gboolean on_key_after_page(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto& w = *static_cast<gtk_window*>(data);
    const browser_key key = browser_key_of(event->keyval);
    if (key == browser_key::left || key == browser_key::right) return FALSE;
    const browser_action action = browser_key_action(key, key_modifiers_of(event->state));
    if (action == browser_action::none) return FALSE;
    run(w, action);
    return TRUE;
}

// Every arrow key pressed with alt in a document, once the page's own
// handlers have all run (the event has been dispatched), unless one of them
// called preventDefault(): "<key>:<alt><ctrl><shift><meta>", each 0 or 1.
// Only the user's keys count: an event a script made (isTrusted false)
// would let any page or frame send the window back and forth.
// The script runs in the shell's script world in every frame; the page
// cannot see it, and sees the event as it always does.
constexpr const char* arrow_keys_handler = "mistlane_keys";
constexpr const char* arrow_keys_js = R"js((function () {
  'use strict';
  const handler = window.webkit.messageHandlers.mistlane_keys;
  const later = window.setTimeout;
  window.addEventListener('keydown', function (event) {
    if (!event.isTrusted || !event.altKey || (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight')) return;
    later(function () {
      if (event.defaultPrevented) return;
      const bit = (b) => (b ? '1' : '0');
      handler.postMessage(event.key + ':' + bit(event.altKey) + bit(event.ctrlKey) + bit(event.shiftKey) +
                          bit(event.metaKey));
    }, 0);
  });
})();)js";

gboolean on_arrow_key(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply*, gpointer data) {
    auto& w = *static_cast<gtk_window*>(data);
    if (w.destroyed || message == nullptr || !jsc_value_is_string(message)) return FALSE;
    auto text = adopt(jsc_value_to_string(message));
    const std::string_view said = text.get() != nullptr ? text.get() : "";
    const auto colon = said.find(':');
    if (colon == std::string_view::npos || said.size() != colon + 5) return FALSE;
    const std::string_view key = said.substr(0, colon);
    const std::string_view bits = said.substr(colon + 1);
    key_modifiers m;
    m.alt = bits[0] == '1';
    m.ctrl = bits[1] == '1';
    m.shift = bits[2] == '1';
    m.super = bits[3] == '1';
    const browser_key which = key == "ArrowLeft"    ? browser_key::left
                              : key == "ArrowRight" ? browser_key::right
                                                    : browser_key::other;
    run(w, browser_key_action(which, m));
    return FALSE;
}

gboolean on_button(GtkWidget*, GdkEventButton* event, gpointer data) {
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    const browser_action action = mouse_button_action(event->button);
    if (action == browser_action::none) return FALSE;
    run(*static_cast<gtk_window*>(data), action);
    return FALSE;  // the page sees the press too
}

}  // namespace

void place_web_view(gtk_window& w) {
    w.overlay = ref_sink(gtk_overlay_new());
    gtk_container_add(GTK_CONTAINER(w.overlay.get()), w.webview.get());
    gtk_container_add(GTK_CONTAINER(w.window.get()), w.overlay.get());
    gtk_widget_show(w.overlay.get());
}

void attach_browser_keys(gtk_window& w) {
    auto* view = w.webview.get();
    auto* manager = w.content.get();
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, arrow_keys_handler, shell_world);
    auto script = adopt(webkit_user_script_new_for_world(arrow_keys_js, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, shell_world,
                                                         nullptr, nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
    const std::string signal = std::string("script-message-with-reply-received::") + arrow_keys_handler;
    w.content_handlers.connect(manager, signal.c_str(), on_arrow_key, &w);
    w.handlers.connect(view, "key-press-event", on_key_after_page, &w, nullptr, G_CONNECT_AFTER);
    w.handlers.connect(view, "button-press-event", on_button, &w);
}

}  // namespace mistlane::shell::gtk
